// The plan limits every agent shares: the label of a usage window. Each agent
// reads its own report into plan limits in its folder.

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
