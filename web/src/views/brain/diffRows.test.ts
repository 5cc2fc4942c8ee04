import { describe, expect, it } from "vitest";
import { diffCounts, diffRows, gutterWidth } from "./diffRows";

describe("diffRows", () => {
  it.each([
    ["", "a\nb\n", [["add", 1, "a"], ["add", 2, "b"]]],
    ["a\nb\nc\nd\ne\nf\n", "a\nb\nc\nD\ne\nf\n", [["ctx", 2, "b"], ["ctx", 3, "c"], ["del", 4, "d"], ["add", 4, "D"], ["ctx", 5, "e"], ["ctx", 6, "f"]]],
    ["uno\ndos\n", "uno\n", [["ctx", 1, "uno"], ["del", 2, "dos"]]],
    ["x", "y", [["del", 1, "x"], ["add", 1, "y"]]],
  ] as const)("%j → %j", (before, after, rows) => {
    expect(diffRows(before, after).map((r) => [r.kind, r.num, r.text])).toEqual(rows);
  });

  it("pairs removed and added runs word by word and counts the rows", () => {
    const rows = diffRows("el plan viejo\notra\n", "el plan nuevo\n");
    expect(rows.map((r) => r.kind)).toEqual(["del", "del", "add"]);
    expect(rows[0].pieces).toEqual([{ text: "el plan ", changed: false }, { text: "viejo", changed: true }]);
    expect(rows[2].pieces).toEqual([{ text: "el plan ", changed: false }, { text: "nuevo", changed: true }]);
    expect(rows[1].pieces).toBeUndefined();
    expect(diffCounts(rows)).toEqual({ added: 1, removed: 2 });
    expect(gutterWidth(rows)).toBe(20);
    expect(gutterWidth([{ kind: "ctx", num: 1234, text: "" }])).toBe(42);
  });
});
