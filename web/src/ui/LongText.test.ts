import { describe, expect, it } from "vitest";
import { nextStep } from "./LongText";

const pieces = ["a".repeat(10), "b".repeat(10), "c".repeat(10), "d".repeat(10), "e".repeat(10), "f".repeat(10)];
const set = (...xs: number[]) => new Set(xs);

describe("which pieces a step draws", () => {
  it.each<[string, Set<number>, Set<number>, Set<number>, number, number[]]>([
    ["those in sight first, then the near ones nearest first", set(), set(3), set(1, 2, 3, 4, 5), 100, [3, 2, 4, 1, 5]],
    ["up to the budget", set(), set(3), set(1, 2, 3, 4, 5), 25, [3, 2]],
    ["at least one, whatever the budget", set(), set(3, 4), set(), 5, [3]],
    ["nothing drawn already", set(2, 3), set(3), set(2, 3, 4), 100, [4]],
    ["no piece past the end", set(), set(7), set(6, 0), 100, [0]],
    ["near ones in their order when none is in sight", set(), set(), set(4, 1, 2), 100, [1, 2, 4]],
  ])("%s", (_name, drawn, seen, near, budget, expected) => {
    expect(nextStep(pieces, drawn, seen, near, budget)).toEqual(expected);
  });
});
