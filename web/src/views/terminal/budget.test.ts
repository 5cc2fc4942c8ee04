import { describe, expect, it } from "vitest";
import { nextSpeed, PIECE_MAX, PIECE_MIN, pieceBytes, SPEED_KEEP } from "./budget";

describe("parsing speed", () => {
  it.each([
    // speed before, bytes, ms, speed after
    [0, 120000, 12, 10000], // the first piece sets it
    [10000, 240000, 12, 20000], // a faster piece raises it at once
    [10000, 12000, 12, 10000 * SPEED_KEEP], // put aside for most of its time: lowered only a little
    [10000, 96000, 12, 10000 * SPEED_KEEP], // slower content: it comes down piece by piece
    [10000, 0, 0, 10000], // nothing measured
    [Number.NaN, 120000, 12, 10000],
    [10000, 120000, 0, 10000], // a piece too quick for the clock keeps the speed
  ])("%s bytes/ms, then %s bytes in %s ms -> %s", (before, bytes, ms, after) =>
    expect(nextSpeed(before, bytes, ms)).toBeCloseTo(after, 5),
  );

  it("a machine that puts the page aside for one piece in ten keeps the speed of the others", () => {
    let speed = 0;
    for (let i = 0; i < 100; i++) speed = nextSpeed(speed, 120000, i % 10 === 9 ? 600 : 12);
    expect(speed).toBeGreaterThan(10000 * SPEED_KEEP - 1);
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
