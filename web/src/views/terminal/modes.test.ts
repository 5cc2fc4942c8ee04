// @vitest-environment jsdom
import { Terminal } from "@xterm/xterm";
import { describe, expect, it } from "vitest";
import { PALETTES, reversed } from "./look";
import { TerminalModes } from "./modes";

// A 80x24 widget with the modes added, its screen filled with numbered rows.
function terminal() {
  const term = new Terminal({ cols: 80, rows: 24, allowProposedApi: true });
  const flips: boolean[] = [];
  const modes = new TerminalModes(term, (on) => flips.push(on));
  const replies: string[] = [];
  term.onData((d) => replies.push(d));
  const write = (data: string) => new Promise<void>((done) => term.write(data, done));
  const row = (n: number) => term.buffer.active.getLine(term.buffer.active.viewportY + n - 1)!.translateToString(true);
  const fill = () => write(Array.from({ length: 24 }, (_, i) => `\x1b[${i + 1};1Hrow ${i + 1}`).join("") + "\x1b[H");
  return { term, modes, flips, replies, write, row, fill };
}

const CPR = "\x1b[6n";
const ORIGIN_IN_REGION = "\x1b[5;10r\x1b[?6h";

describe("sequences the widget lacks, and what they answer", () => {
  it.each([
    ["a cursor report without origin mode counts from the screen's top", "\x1b[5;10r\x1b[7;3H" + CPR, ["\x1b[7;3R"]],
    ["a cursor report in origin mode counts from the top margin", ORIGIN_IN_REGION + "\x1b[2;3H" + CPR, ["\x1b[2;3R"]],
    ["the private cursor report too", ORIGIN_IN_REGION + "\x1b[2;3H\x1b[?6n", ["\x1b[?2;3R"]],
    ["origin mode's home is the top margin", ORIGIN_IN_REGION + CPR + "\x1b[?6l" + CPR, ["\x1b[1;1R", "\x1b[1;1R"]],
    ["column switching is off until allowed", "\x1b[?40$p\x1b[?3h\x1b[?3$p", ["\x1b[?40;2$y", "\x1b[?3;2$y"]],
    ["allowed, it is reported", "\x1b[?40h\x1b[?40$p\x1b[?3h\x1b[?3$p\x1b[?3l\x1b[?3$p", ["\x1b[?40;1$y", "\x1b[?3;1$y", "\x1b[?3;2$y"]],
    ["reverse video is reported", "\x1b[?5$p\x1b[?5h\x1b[?5$p\x1b[?5l\x1b[?5$p", ["\x1b[?5;2$y", "\x1b[?5;1$y", "\x1b[?5;2$y"]],
    ["a full reset ends them", "\x1b[?40h\x1b[?3h\x1b[?5h\x1bc\x1b[?40$p\x1b[?3$p\x1b[?5$p", ["\x1b[?40;2$y", "\x1b[?3;2$y", "\x1b[?5;2$y"]],
    ["other reports stay the widget's", "\x1b[5n\x1b[?7$p", ["\x1b[0n", "\x1b[?7;1$y"]],
  ])("%s", async (_name, input, replies) => {
    const t = terminal();
    await t.write(input);
    expect(t.replies).toEqual(replies);
  });

  // With a scrolling region, origin mode and the cursor inside the region:
  // switched to 132 or 80 columns, allowed or not.
  it.each([
    ["132 columns, not allowed", "\x1b[?3h", false],
    ["80 columns, not allowed", "\x1b[?3l", false],
    ["132 columns, allowed", "\x1b[?40h\x1b[?3h", true],
    ["80 columns, allowed", "\x1b[?40h\x1b[?3l", true],
    ["allowed and switched in one sequence", "\x1b[?40;3h", true],
  ])("%s", async (_name, seq, effects) => {
    const t = terminal();
    await t.fill();
    await t.write(ORIGIN_IN_REGION + "\x1b[3;4H" + seq + CPR);
    // Cursor down as far as it goes from the top: the bottom margin stops it.
    await t.write("\x1b[?6l\x1b[99B" + CPR);
    if (effects) {
      expect(t.replies).toEqual(["\x1b[1;1R", "\x1b[24;1R"]);
      expect([t.row(1), t.row(7), t.row(24)]).toEqual(["", "", ""]);
    } else {
      expect(t.replies).toEqual(["\x1b[3;4R", "\x1b[10;1R"]);
      expect([t.row(1), t.row(7), t.row(24)]).toEqual(["row 1", "row 7", "row 24"]);
    }
    expect(t.term.cols).toBe(80);
  });

  it("tells when reverse video goes on and off, once each, as a visual bell flashes it", async () => {
    const t = terminal();
    await t.write("\x1b[?5h\x1b[?5h\x1b[?5l\x1b[?5h\x1bc");
    expect(t.flips).toEqual([true, false, true, false]);
    expect(t.modes.reverseVideo).toBe(false);
    await t.write("\x1b[?1;5h");
    expect(t.modes.reverseVideo).toBe(true);
  });

  it("in reverse video the default colours trade places and the cursor stays seen", () => {
    for (const p of Object.values(PALETTES)) {
      const r = reversed(p);
      expect([r.background, r.foreground, r.red]).toEqual([p.foreground, p.background, p.red]);
      expect(r.cursor).not.toBe(r.background);
    }
  });
});
