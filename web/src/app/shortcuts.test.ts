import { describe, expect, it } from "vitest";
import { shortcutFor } from "./shortcuts";

describe("shortcuts", () => {
  const key = (code: string, mods: Partial<{ ctrlKey: boolean; shiftKey: boolean; altKey: boolean; metaKey: boolean }> = {}) => ({
    code,
    ctrlKey: true,
    shiftKey: true,
    altKey: false,
    metaKey: false,
    ...mods,
  });
  it.each([
    [key("KeyL"), { action: "chatRight" }],
    [key("KeyT"), { action: "newTab" }],
    [key("Backslash"), { action: "splitRight" }],
    [key("KeyW"), { action: "close" }],
    [key("Digit1"), { action: "tab", index: 0 }],
    [key("Digit9"), { action: "tab", index: 8 }],
    [key("Digit0"), null],
    [key("KeyC", { shiftKey: false }), null], // plain Ctrl stays with the terminal
    [key("KeyT", { shiftKey: false }), null],
    [key("KeyT", { altKey: true }), null],
    [key("KeyK"), null],
  ])("%j -> %j", (e, want) => {
    expect(shortcutFor(e)).toEqual(want);
  });
});
