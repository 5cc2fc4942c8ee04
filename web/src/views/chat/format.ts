// Pure formats of the chat tab: tokens, percentages, durations, resets,
// window labels, costs, model labels, ages and folders.
import { T, monthsShort, weekdaysShort } from "./texts";

/** Drops a trailing ".0" of a number written with one decimal. */
const oneDecimal = (x: number) => x.toFixed(1).replace(/\.0$/, "");

/** 1500 → "1.5k", 2000 → "2k", 150000 → "150k", 999500 → "1M", 2500000 → "2.5M". */
export function formatTokens(n: number): string {
  const abs = Math.abs(n);
  if (abs >= 1_000_000 || Math.round(abs / 1000) >= 1000) {
    const m = n / 1_000_000;
    return (Number.isInteger(m) ? String(m) : oneDecimal(m)) + "M";
  }
  if (abs >= 1000) {
    const k = n / 1000;
    return (abs < 100_000 ? oneDecimal(k) : String(Math.round(k))) + "k";
  }
  return String(n);
}

/** A ratio as a whole percentage: 0.456 → "46%". */
export function formatPercent(ratio: number): string {
  return `${Math.round(ratio * 100)}%`;
}

/** 2345 → "2.3 s", 42000 → "42 s", 125000 → "2 min 5 s", 3900000 → "1 h 5 min". */
export function formatDuration(ms: number): string {
  const s = Math.round(ms / 1000);
  if (s < 60) return (ms < 10_000 ? (ms / 1000).toFixed(1) : String(s)) + " s";
  if (s < 3600) {
    const rest = s % 60;
    return `${Math.floor(s / 60)} min` + (rest ? ` ${rest} s` : "");
  }
  const minutes = Math.floor((s % 3600) / 60);
  return `${Math.floor(s / 3600)} h` + (minutes ? ` ${minutes} min` : "");
}

/** An age in whole seconds under a minute ("3 s"), else as a duration. */
export function formatAge(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  return s < 60 ? `${s} s` : formatDuration(s * 1000);
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** When a plan window starts again, seen from `now` (both in ms); the date in local time. */
export function formatReset(resetsAt: number, now: number): string {
  if (resetsAt <= now) return T.resetDone;
  const away = resetsAt - now;
  if (away < 86_400_000) return T.resetIn(formatDuration(Math.floor(away / 60_000) * 60_000));
  const d = new Date(resetsAt);
  const day = `${weekdaysShort[d.getDay()]}, ${d.getDate()} ${monthsShort[d.getMonth()]}`;
  return T.resetOn(day, `${pad2(d.getHours())}:${pad2(d.getMinutes())}`);
}

/** The short label of a plan window: "5 horas" → "5 h" (also inside "Sesión (5 horas)"), "7 días" → "7 d", "Semana" → "7 d". */
export function shortWindowLabel(label: string): string {
  if (label === "Semana") return "7 d";
  return label.replace(/(\d+) horas/g, "$1 h").replace(/(\d+) días/g, "$1 d");
}

/** US dollars: four decimals under one cent, else two. */
export function formatCost(usd: number): string {
  return "$" + (usd < 0.01 ? usd.toFixed(4) : usd.toFixed(2));
}

/** "claude-opus-4-1" → "Opus 4.1"; a date as third number is not shown; other names capitalised. */
export function modelLabel(model: string | undefined | null): string {
  if (!model) return T.defaultModel;
  const m = /claude-([a-z]+)-(\d+)(?:-(\d+))?/i.exec(model);
  if (m) {
    const family = m[1].charAt(0).toUpperCase() + m[1].slice(1);
    return `${family} ${m[2]}` + (m[3] !== undefined && m[3].length < 3 ? `.${m[3]}` : "");
  }
  return model.charAt(0).toUpperCase() + model.slice(1);
}

/** How long ago, short: "ahora", "{n} min", "{n} h", "{n} d". */
export function ageShort(ms: number): string {
  if (ms < 60_000) return T.now;
  if (ms < 3_600_000) return `${Math.round(ms / 60_000)} min`;
  if (ms < 86_400_000) return `${Math.round(ms / 3_600_000)} h`;
  return `${Math.round(ms / 86_400_000)} d`;
}

/** How long ago, in a sentence: "ahora", "hace {n} min", … */
export function ageLong(ms: number): string {
  const short = ageShort(ms);
  return short === T.now ? short : `hace ${short}`;
}

export type DayGroup = "today" | "yesterday" | "week" | "before";

/** The group of a conversation by the local midnights before `now`. */
export function dayGroup(updatedAt: number, now: number): DayGroup {
  const midnight = (daysBack: number) => {
    const d = new Date(now);
    d.setHours(0, 0, 0, 0);
    d.setDate(d.getDate() - daysBack);
    return d.getTime();
  };
  if (updatedAt >= midnight(0)) return "today";
  if (updatedAt >= midnight(1)) return "yesterday";
  if (updatedAt >= midnight(6)) return "week";
  return "before";
}

/** A folder shortened to its last two segments: "/home/ana/src/app" → "…/src/app". */
export function shortFolder(path: string): string {
  const parts = path.split("/").filter((p) => p.length > 0);
  return parts.length > 2 ? "…/" + parts.slice(-2).join("/") : path;
}

/** A path relative to the chat's folder when it lies inside it, else the path itself. */
export function relativePath(path: string, cwd: string | undefined): string {
  if (!cwd) return path;
  const base = cwd.replace(/\/+$/, "");
  return base && path.startsWith(base + "/") ? path.slice(base.length + 1) : path;
}

/** The last "/" segment of a path. */
export function lastSegment(path: string): string {
  const parts = path.split("/").filter((p) => p.length > 0);
  return parts.length ? parts[parts.length - 1] : path;
}
