import { describe, expect, it } from "vitest";
import { agentDetail, agentsSectionDescription } from "./texts";

describe("readiness texts", () => {
  const s = (x: object) => ({ version: null, account: null, plan: null, error: null, ...x });
  it.each([
    [undefined, "Anthropic"],
    [s({}), "Anthropic"],
    [s({ version: "2.1.3", account: "ana@example.com", plan: "Max" }), "v2.1.3 · ana@example.com · Max"],
    [s({ version: "0.9", plan: "Plus" }), "v0.9 · Plus"],
    [s({ version: "1", error: "ssh: connect to host pi port 22: Connection refused" }), "pi no acepta conexiones ssh en el puerto 22: revisa el puerto y que su servidor ssh esté en marcha."],
    [s({ error: "something odd" }), "something odd"],
  ])("agent detail of %j is %j", (status, text) => expect(agentDetail(status, "Anthropic")).toBe(text));
  it.each([
    [["Claude Code"], "Claude Code en cada equipo: instalación y sesión."],
    [["Claude Code", "Codex"], "Claude Code y Codex en cada equipo: instalación y sesión."],
    [["Claude Code", "Codex", "Gemini"], "Claude Code, Codex y Gemini en cada equipo: instalación y sesión."],
  ])("the agents section of %j", (titles, text) => expect(agentsSectionDescription(titles)).toBe(text));
});
