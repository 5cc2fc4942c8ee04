import { describe, expect, it } from "vitest";
import { claudeLimits } from "./limits";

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
});
