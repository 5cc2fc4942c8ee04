import { describe, expect, it } from "vitest";
import { codexLimits } from "./limits";

describe("plan limits", () => {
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
