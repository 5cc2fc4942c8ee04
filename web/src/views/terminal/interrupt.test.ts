// @vitest-environment jsdom
import { Terminal } from "@xterm/xterm";
import { describe, expect, it } from "vitest";
import { holdsStopKey, stopEcho } from "./interrupt";

const enc = (s: string) => new TextEncoder().encode(s);

describe("a stop key and its echo", () => {
  it.each([
    ["Ctrl+C", "\x03", true],
    ["Ctrl+\\ among other keys", "ab\x1ccd", true],
    ["Ctrl+Z", "\x1a", true],
    ["plain keys", "ls -l\r", false],
    ["an arrow key", "\x1b[A", false],
  ])("%s stops the program: %s", (_name, data, stops) => expect(holdsStopKey(data)).toBe(stops));

  it.each([
    ["the echo after a cut sequence", "velto-flood\x1b^C\r\n# ", { at: 12, whole: true }],
    ["the quit key's echo", "x^\\", { at: 1, whole: true }],
    ["a caret that is no echo, then the echo", "2^8 = 256^Z", { at: 9, whole: true }],
    ["a caret that ends the chunk", "abc^", { at: 3, whole: false }],
    ["no caret", "velto-flood\x1b[K\r\n", { at: -1, whole: false }],
    ["a caret before another letter", "^A^x", { at: -1, whole: false }],
  ])("%s", (_name, text, found) => expect(stopEcho(enc(text))).toEqual(found));

  it("the cancel before the echo keeps what follows a cut ESC on the screen", async () => {
    const shown = async (cancel: string) => {
      const term = new Terminal({ cols: 40, rows: 6, allowProposedApi: true });
      const write = (data: string) => new Promise<void>((done) => term.write(data, done));
      await write("velto-flood\x1b[K\r\nvelto-flood\x1b");
      await write(cancel + "^C\r\n# echo after-42\r\nafter-42\r\n# ");
      const b = term.buffer.active;
      return Array.from({ length: b.cursorY + 1 }, (_, y) => b.getLine(b.baseY + y)!.translateToString(true));
    };
    // Without it, ESC ^ opens a message that swallows the prompt and everything after.
    expect(await shown("")).toEqual(["velto-flood", "velto-flood"]);
    expect(await shown("\x18")).toEqual(["velto-flood", "velto-flood^C", "# echo after-42", "after-42", "# "]);
  });
});
