/** The time an agent has been seen: "59s", "1m", "1h 2m". */
export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m`;
  return `${Math.floor(m / 60)}h ${m % 60}m`;
}

/** Milliseconds from `ms` until formatElapsed's text next changes: the next whole second below a minute, else the next whole minute. */
export function untilNextChange(ms: number): number {
  const at = Math.max(0, ms);
  const step = at < 60_000 ? 1000 : 60_000;
  return step - (Math.floor(at) % step);
}
