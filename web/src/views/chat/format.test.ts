import { describe, expect, it } from "vitest";
import {
  ageLong,
  ageShort,
  dayGroup,
  formatCost,
  formatDuration,
  formatPercent,
  formatReset,
  formatTokens,
  modelLabel,
  relativePath,
  shortFolder,
  shortWindowLabel,
} from "./format";

describe("chat formats", () => {
  // Local-time dates, so the expectations hold in any time zone.
  const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo, d, h, mi).getTime();
  const now = at(2026, 11, 16, 10, 30); // Wednesday 16 December 2026, 10:30

  it.each<[string, () => string, string]>([
    ["tokens below a thousand", () => formatTokens(999), "999"],
    ["tokens 1500", () => formatTokens(1500), "1.5k"],
    ["tokens 2000", () => formatTokens(2000), "2k"],
    ["tokens under 100k with one decimal", () => formatTokens(12_340), "12.3k"],
    ["tokens from 100k without decimal", () => formatTokens(150_400), "150k"],
    ["tokens 999,500 reads one million", () => formatTokens(999_500), "1M"],
    ["tokens whole millions", () => formatTokens(2_000_000), "2M"],
    ["tokens millions with a decimal", () => formatTokens(1_250_000), "1.3M"],
    ["percentage rounds", () => formatPercent(0.456), "46%"],
    ["percentage of zero", () => formatPercent(0), "0%"],
    ["duration under 10 s has a decimal", () => formatDuration(2345), "2.3 s"],
    ["duration from 10 s whole", () => formatDuration(42_400), "42 s"],
    ["duration rounding up to a minute", () => formatDuration(59_600), "1 min"],
    ["duration minutes and seconds", () => formatDuration(125_000), "2 min 5 s"],
    ["duration whole minutes", () => formatDuration(120_000), "2 min"],
    ["duration hours and minutes", () => formatDuration(3_900_000), "1 h 5 min"],
    ["duration whole hours", () => formatDuration(7_200_000), "2 h"],
    ["reset in the past", () => formatReset(now - 1, now), "ya se reinició"],
    ["reset at now", () => formatReset(now, now), "ya se reinició"],
    ["reset within a day, cut to minutes", () => formatReset(now + 2 * 3_600_000 + 5 * 60_000 + 40_000, now), "se reinicia en 2 h 5 min"],
    ["reset later, Spanish names", () => formatReset(at(2026, 11, 19, 9, 5), now), "se reinicia el sáb, 19 dic, 09:05"],
    ["reset in September", () => formatReset(at(2027, 8, 1, 23, 59), now), "se reinicia el mié, 1 sept, 23:59"],
    ["window hours", () => shortWindowLabel("5 horas"), "5 h"],
    ["window days", () => shortWindowLabel("7 días"), "7 d"],
    ["window week", () => shortWindowLabel("Semana"), "7 d"],
    ["window other", () => shortWindowLabel("Sesión (5 horas)"), "Sesión (5 horas)"],
    ["cost under a cent", () => formatCost(0.0042), "$0.0042"],
    ["cost from a cent", () => formatCost(1.5), "$1.50"],
    ["model none", () => modelLabel(undefined), "Predeterminado"],
    ["model family and minor", () => modelLabel("claude-opus-4-1"), "Opus 4.1"],
    ["model with a date", () => modelLabel("claude-sonnet-4-20250514"), "Sonnet 4"],
    ["model minor and date", () => modelLabel("claude-sonnet-4-5-20250929"), "Sonnet 4.5"],
    ["model other name", () => modelLabel("gpt-5-codex"), "Gpt-5-codex"],
    ["age under a minute", () => ageShort(59_999), "ahora"],
    ["age minutes rounded", () => ageShort(90_000), "2 min"],
    ["age hours", () => ageShort(5 * 3_600_000), "5 h"],
    ["age days", () => ageShort(3 * 86_400_000 + 13 * 3_600_000), "4 d"],
    ["age in a sentence", () => ageLong(3 * 60_000), "hace 3 min"],
    ["age now in a sentence", () => ageLong(0), "ahora"],
    ["group today", () => dayGroup(at(2026, 11, 16, 0, 0), now), "today"],
    ["group yesterday", () => dayGroup(at(2026, 11, 15, 23, 59), now), "yesterday"],
    ["group this week", () => dayGroup(at(2026, 11, 10, 0, 0), now), "week"],
    ["group before", () => dayGroup(at(2026, 11, 9, 23, 59), now), "before"],
    ["folder shortened", () => shortFolder("/home/ana/src/app"), "…/src/app"],
    ["folder of two segments", () => shortFolder("/srv/app"), "/srv/app"],
    ["path inside the folder", () => relativePath("/p/app/src/a.ts", "/p/app"), "src/a.ts"],
    ["path outside the folder", () => relativePath("/p/application/a.ts", "/p/app"), "/p/application/a.ts"],
    ["path with a trailing slash folder", () => relativePath("/p/app/a.ts", "/p/app/"), "a.ts"],
  ])("%s", (_name, run, expected) => {
    expect(run()).toBe(expected);
  });
});
