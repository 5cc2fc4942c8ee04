import { describe, expect, it } from "vitest";
import { UNSEEN_MIN, unseenRun } from "./unseen";

const enc = (s: string) => new TextEncoder().encode(s);
const lines = (n: number, line: (i: number) => string) => Array.from({ length: n }, (_, i) => line(i)).join("");
// Cuts the text into chunks of the given sizes, over and over.
const chunked = (text: string, sizes: number[]) => {
  const bytes = enc(text);
  const out: Uint8Array[] = [];
  for (let at = 0, k = 0; at < bytes.length; k++) {
    const n = sizes[k % sizes.length];
    out.push(bytes.subarray(at, at + n));
    at += n;
  }
  return out;
};

const KEPT = 100;
const plain = lines(40000, (i) => `line ${i}\r\n`);

describe("output left out unseen", () => {
  it("leaves out what lies before the lines kept in sight, up to a line end", () => {
    const run = unseenRun([enc(plain)], KEPT)!;
    const rest = plain.slice(run.bytes);
    expect(run.styles).toBe("");
    expect(plain.slice(run.bytes - 2, run.bytes)).toBe("\r\n");
    // Every line kept in sight (and one to spare) is still to be parsed.
    expect(rest.split("\r\n").length - 1).toBeGreaterThan(KEPT);
    expect(rest.split("\r\n").length - 1).toBeLessThan(KEPT + 3);
  });

  it("writes, in its place, the colours and styles set since their last reset", () => {
    const text = lines(30000, (i) => `\x1b[31mred ${i}\x1b[0m \x1b[1;38:5:208mbold\r\n`) + lines(200, () => "x\r\n");
    const run = unseenRun([enc(text)], KEPT)!;
    expect(run.styles).toBe("\x1b[0m\x1b[1;38:5:208m");
  });

  it.each([
    ["a title", "\x1b]0;title\x07"],
    ["a bell", "\x07"],
    ["a cursor move", "\x1b[5A"],
    ["a private sequence ending in m", "\x1b[>4;2m"],
    ["a C1 control", "\u009b31m"],
    ["a line end without a carriage return", "\n"],
  ])("stops at %s, at the line end before it", (_name, stop) => {
    const head = lines(20000, (i) => `${i}\r\n`);
    const text = head + `text${stop}` + plain;
    const run = unseenRun([enc(text)], KEPT);
    if (stop === "\n") {
      // The lone line feed only keeps its own line from ending the run there.
      expect(run!.bytes).toBeGreaterThan(enc(head).length);
    } else {
      expect(run!.bytes).toBe(enc(head).length);
    }
  });

  it.each([
    ["less than the lines kept", lines(KEPT, (i) => `${i}\r\n`).repeat(1)],
    ["too little before them", lines(KEPT + 500, (i) => `${i}\r\n`)],
    ["a run too short to be worth it", "\x07" + plain],
  ])("leaves nothing out with %s", (_name, text) => {
    expect(unseenRun([enc(text)], KEPT)).toBeNull();
  });

  it("finds the same run however the output was cut into chunks", () => {
    const text = lines(6000, (i) => `\x1b[3${i % 8}mé ${i}\x1b[0m\t\r\n`) + lines(300, () => "y\r\n");
    const whole = unseenRun([enc(text)], KEPT);
    expect(whole && whole.bytes).toBeGreaterThan(UNSEEN_MIN);
    for (const sizes of [[1], [3, 7], [8192], [5, 4096, 1]]) expect(unseenRun(chunked(text, sizes), KEPT)).toEqual(whole);
  });
});
