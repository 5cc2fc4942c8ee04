// codex's plan limits, read from its rateLimits records.
import { windowLabel } from "../../engine/limits";
import type { RateLimits, RateWindow } from "../../engine/types";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

/** codex's limits from a rateLimits record, given the previous ones; the previous object when nothing changes. */
export function codexLimits(record: unknown, previous: RateLimits | undefined, now: number): RateLimits | undefined {
  if (!isObject(record)) return previous;
  const windows: RateWindow[] = [];
  for (const key of ["primary", "secondary"] as const) {
    const w = record[key];
    if (!isObject(w)) continue;
    const used = num(w.usedPercent) ?? 0;
    const window: RateWindow = { label: windowLabel(w.windowDurationMins), utilization: used / 100 };
    const resets = num(w.resetsAt);
    if (resets !== undefined) window.resetsAt = resets * 1000;
    windows.push(window);
  }
  const plan = typeof record.planType === "string" ? record.planType : previous?.plan;
  const withPlan = (limits: RateLimits): RateLimits => {
    if (plan === undefined) delete limits.plan;
    else limits.plan = plan;
    return limits;
  };
  if (windows.length) {
    const reached = record.rateLimitReachedType !== undefined && record.rateLimitReachedType !== null;
    return withPlan({ windows, reached, receivedAt: now });
  }
  if (!previous) return previous;
  return withPlan({ ...previous, receivedAt: now });
}
