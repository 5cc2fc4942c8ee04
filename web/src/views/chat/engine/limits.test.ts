import { describe, expect, it } from "vitest";
import { windowLabel } from "./limits";

describe("window labels", () => {
  it.each([
    [300, "Sesión (5 horas)"],
    [10080, "Semana"],
    [1440, "1 día"],
    [2880, "2 días"],
    [60, "1 hora"],
    [120, "2 horas"],
    [90, "90 min"],
    [undefined, "Límite"],
    [0, "Límite"],
    [-5, "Límite"],
    ["300", "Límite"],
  ])("%s minutes: %s", (minutes, label) => expect(windowLabel(minutes)).toBe(label));
});
