import { describe, expect, it } from "vitest";
import { claudeLimits, codexLimits, windowLabel } from "./limits";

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

describe("plan limits", () => {
  it("claude: one window per entry, named windows by the label rule, resets in ms, rejected means reached", () => {
    const line = {
      type: "rate_limit_event",
      rate_limit_info: {
        status: "rejected",
        unifiedWindows: { five_hour: { utilization: 0.4, resetsAt: 100 }, seven_day: { utilization: 0.1 }, seven_day_opus: { utilization: 1 } },
      },
    };
    expect(claudeLimits(line, 5)).toEqual({
      windows: [
        { label: "Sesión (5 horas)", utilization: 0.4, resetsAt: 100000 },
        { label: "Semana", utilization: 0.1 },
        { label: "seven day opus", utilization: 1 },
      ],
      reached: true,
      receivedAt: 5,
    });
    expect(claudeLimits({ type: "rate_limit_event" }, 5)).toBeNull();
  });

  it("codex: primary and secondary windows, the plan kept from before, limits kept when none come", () => {
    const first = codexLimits(
      { primary: { windowDurationMins: 300, usedPercent: 25, resetsAt: 10 }, secondary: { windowDurationMins: 10080, usedPercent: 50 }, planType: "plus" },
      undefined,
      1,
    );
    expect(first).toEqual({
      windows: [
        { label: "Sesión (5 horas)", utilization: 0.25, resetsAt: 10000 },
        { label: "Semana", utilization: 0.5 },
      ],
      reached: false,
      plan: "plus",
      receivedAt: 1,
    });
    const second = codexLimits({ primary: { windowDurationMins: 60, usedPercent: 100 }, rateLimitReachedType: "primary" }, first, 2);
    expect(second).toEqual({ windows: [{ label: "1 hora", utilization: 1 }], reached: true, plan: "plus", receivedAt: 2 });
    expect(codexLimits({ planType: "pro" }, second, 3)).toEqual({ ...second, plan: "pro", receivedAt: 3 });
    expect(codexLimits({}, undefined, 3)).toBeUndefined();
  });
});
