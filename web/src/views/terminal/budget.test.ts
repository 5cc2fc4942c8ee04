import { describe, expect, it } from "vitest";
import { FRAME_MAX_MS, FRAME_MIN_MS, frameBudget, PIECE_MAX, PIECE_MIN, pieceBytes } from "./budget";

describe("parsing budget per frame", () => {
  it.each([
    // interval, parsed, budget
    [15, 12, FRAME_MIN_MS], // a quick frame: the floor
    [20, 12, 32], // drawing took 8 ms: four times that for parsing
    [40, 12, 112], // a loaded machine: slower frames, more parsed per frame
    [120, 40, FRAME_MAX_MS], // capped, so that the screen still moves
    [5, 12, FRAME_MIN_MS], // a frame shorter than the parsing it held
    [0, 0, FRAME_MIN_MS],
    [Number.NaN, 3, FRAME_MIN_MS],
    [Number.POSITIVE_INFINITY, 3, FRAME_MIN_MS],
  ])("interval %s ms with %s ms parsed -> %s ms", (interval, parsed, budget) =>
    expect(frameBudget(interval, parsed)).toBeCloseTo(budget, 5),
  );

  it("grows with the cost of a frame, never shrinks", () => {
    let last = 0;
    for (let other = 0; other <= 100; other += 5) {
      const b = frameBudget(12 + other, 12);
      expect(b).toBeGreaterThanOrEqual(last);
      last = b;
    }
  });
});

describe("bytes per piece", () => {
  it.each([
    // bytes per ms, ms, bytes
    [0, 12, PIECE_MIN], // speed not measured yet
    [Number.NaN, 12, PIECE_MIN],
    [1000, 4, PIECE_MIN], // the floor
    [4000, 100, 400000],
    [50000, 150, PIECE_MAX], // the ceiling
    [Number.POSITIVE_INFINITY, 12, PIECE_MIN],
  ])("%s bytes/ms for %s ms -> %s bytes", (rate, ms, bytes) => expect(pieceBytes(rate, ms)).toBe(bytes));
});
