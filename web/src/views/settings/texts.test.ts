import { describe, expect, it } from "vitest";
import { agentDetail, fontSteps, themeHint } from "./texts";

describe("settings texts", () => {
  it.each([
    ["system", "dark", "Sigue la apariencia del sistema; ahora mismo, oscura."],
    ["system", "light", "Sigue la apariencia del sistema; ahora mismo, clara."],
    ["light", "dark", "Velto usa este tema aunque el sistema cambie."],
    ["dark", "light", "Velto usa este tema aunque el sistema cambie."],
  ] as const)("theme %s with the system %s: %s", (theme, system, hint) => expect(themeHint(theme, system)).toBe(hint));

  it.each([
    [13, { smaller: true, larger: true }],
    [10, { smaller: false, larger: true }],
    [22, { smaller: true, larger: false }],
    [8, { smaller: false, larger: true }],
    [30, { smaller: true, larger: false }],
  ])("font size %i: %j", (size, steps) => expect(fontSteps(size)).toEqual(steps));

  const s = (x: object) => ({ version: null, account: null, plan: null, error: null, ...x });
  it.each([
    [undefined, "Anthropic"],
    [s({}), "Anthropic"],
    [s({ version: "2.1.3", account: "ana@example.com", plan: "Max" }), "v2.1.3 · ana@example.com · Max"],
    [s({ version: "0.9", plan: "Plus" }), "v0.9 · Plus"],
    [s({ version: "1", error: "ssh: Connection refused" }), "ssh: Connection refused"],
  ])("agent detail of %j is %j", (status, text) => expect(agentDetail(status, "Anthropic")).toBe(text));
});
