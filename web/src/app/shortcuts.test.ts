import { describe, expect, it } from "vitest";
import { barButtons, shortcutFor } from "./shortcuts";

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
    [key("KeyL"), { action: "open", kind: "chat" }],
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

describe("tab bar buttons", () => {
  // "+" and the split button open a terminal; the keys open a tab of the shown kind.
  it.each([
    ["terminal", "Otra terminal en web (Ctrl+Shift+T)", "Dividir: terminal de web a la derecha (Ctrl+Shift+\\)"],
    ["brain", "Otra terminal en web (Ctrl+Shift+T)", "Dividir: terminal de web a la derecha (Ctrl+Shift+\\)"],
    ["chat", "Otra terminal en web", "Dividir: terminal de web a la derecha"],
  ] as const)("beside a %s tab a button names the key only when the key opens what it opens", (kind, terminal, split) => {
    const buttons = barButtons("web", kind);
    expect([buttons.add, buttons.split]).toEqual([terminal, split]);
    expect(buttons.own.find((b) => b.kind === "chat")).toMatchObject({ title: "Chat con Claude en web, a la derecha (Ctrl+Shift+L)", split: "right" });
  });
});
