// claude's plan limits, read from its rate_limit_event lines.
import { windowLabel } from "../../engine/limits";
import type { RateLimits, RateWindow } from "../../engine/types";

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
