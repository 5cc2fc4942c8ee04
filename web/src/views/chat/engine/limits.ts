// Plan limits as the agents report them, read into the shared plan limits.
import type { RateLimits, RateWindow } from "./types";

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The label of a usage window from its length in minutes. */
export function windowLabel(minutes: unknown): string {
  if (typeof minutes !== "number" || !Number.isFinite(minutes) || minutes <= 0) return "Límite";
  if (minutes === 300) return "Sesión (5 horas)";
  if (minutes === 10080) return "Semana";
  if (minutes % 1440 === 0) return plural(minutes / 1440, "día", "días");
  if (minutes % 60 === 0) return plural(minutes / 60, "hora", "horas");
  return `${minutes} min`;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

const CLAUDE_WINDOWS: Record<string, number> = { five_hour: 300, seven_day: 10080 };

/** claude's limits from a rate_limit_event line, or null when the line holds none. */
export function claudeLimits(line: Record<string, unknown>, now: number): RateLimits | null {
  const info = line.rate_limit_info;
  if (!isObject(info)) return null;
  const windows: RateWindow[] = [];
  if (isObject(info.unifiedWindows)) {
    for (const [name, w] of Object.entries(info.unifiedWindows)) {
      if (!isObject(w)) continue;
      const label = name in CLAUDE_WINDOWS ? windowLabel(CLAUDE_WINDOWS[name]) : name.replace(/_/g, " ");
      const window: RateWindow = { label, utilization: num(w.utilization) ?? 0 };
      const resets = num(w.resetsAt);
      if (resets !== undefined) window.resetsAt = resets * 1000;
      windows.push(window);
    }
  }
  return { windows, reached: info.status === "rejected", receivedAt: now };
}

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
