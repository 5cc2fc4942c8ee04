import { describe, expect, it } from "vitest";
import { chatTab } from "./tab";

describe("a stored chat tab", () => {
  it.each([
    ["each listed agent is kept", { agent: "codex", here: true }, { agent: "codex", here: true }],
    ["the local agent", { agent: "local" }, { agent: "local" }],
    ["an agent no record has opens the picker", { agent: "gemini", here: false }, { here: false }],
    ["a name of another case is not an agent", { agent: "Claude" }, {}],
    ["neither a text nor a switch", { agent: 7, here: "yes" }, {}],
  ])("%s", (_name, saved, want) => expect(chatTab.restore(saved as Record<string, unknown>)).toEqual(want));
});
