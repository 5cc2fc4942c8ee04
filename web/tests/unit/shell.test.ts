import { describe, expect, it } from "vitest";
import { latestOnly } from "../../src/lib/shell";
import { shortcutFor } from "../../src/app/shortcuts";

describe("latestOnly", () => {
  it("drops an answer that arrives after a newer request", async () => {
    const latest = latestOnly<string>();
    let resolveOld!: (v: string) => void;
    const old = latest.run(new Promise((r) => (resolveOld = r)));
    const fresh = latest.run(Promise.resolve("new"));
    resolveOld("old");
    expect(await fresh).toEqual({ stale: false, value: "new" });
    expect(await old).toEqual({ stale: true });
  });

  it("a failure of a stale request is dropped too; the latest failure is passed on", async () => {
    const latest = latestOnly<string>();
    const old = latest.run(Promise.reject("viejo"));
    const fresh = latest.run(Promise.reject("nuevo"));
    expect(await old).toEqual({ stale: true });
    await expect(fresh).rejects.toBe("nuevo");
  });
});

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
