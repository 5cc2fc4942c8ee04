import { describe, expect, it } from "vitest";
import { copyTextOfRows, diffRows, gutterWidth, hunksFromTexts, rowCounts, tokenizeLine } from "./diff";

describe("diff rows", () => {
  it("pairs removed and added runs, numbers rows and marks changed words", () => {
    const rows = diffRows([{ oldStart: 10, oldLines: 4, newStart: 10, newLines: 4, lines: [" a", "-let x = 1;", "-b", "+let x = 2;", "\\ No newline at end of file", " c", "+d"] }]);
    expect(rows.map((r) => [r.type, r.number, r.text])).toEqual([
      ["ctx", 10, "a"],
      ["del", 11, "let x = 1;"],
      ["del", 12, "b"],
      ["add", 11, "let x = 2;"],
      ["ctx", 12, "c"],
      ["add", 13, "d"],
    ]);
    expect(rows[1].pieces?.filter((p) => p.changed).map((p) => p.text)).toEqual(["1"]);
    expect(rows[3].pieces?.filter((p) => p.changed).map((p) => p.text)).toEqual(["2"]);
    expect(rows[2].pieces).toBeUndefined();
    expect(rowCounts(rows)).toEqual({ added: 2, removed: 2 });
    expect(copyTextOfRows(rows)).toBe("a\nlet x = 2;\nc\nd");
  });

  it("builds hunks from two texts with two lines of context", () => {
    const before = "1\n2\n3\n4\n5\n6\n7\n";
    const hunks = hunksFromTexts(before, before.replace("4", "four"));
    expect(hunks).toEqual([{ oldStart: 2, oldLines: 5, newStart: 2, newLines: 5, lines: [" 2", " 3", "-4", "+four", " 5", " 6"] }]);
    expect(rowCounts(diffRows(hunksFromTexts("", "a\nb\n")))).toEqual({ added: 2, removed: 0 });
  });

  it.each<[number, number]>([[1, 20], [9, 20], [99, 26], [1234, 42]])("gutter for %i is %i px", (n, w) => {
    expect(gutterWidth(n)).toBe(w);
  });

  it("colours quoted texts, numbers, keywords and calls", () => {
    expect(tokenizeLine('const n = parse("a", 42);')).toEqual([
      { text: "const", kind: "keyword" },
      { text: " n = ", kind: "plain" },
      { text: "parse", kind: "call" },
      { text: "(", kind: "plain" },
      { text: '"a"', kind: "string" },
      { text: ", ", kind: "plain" },
      { text: "42", kind: "number" },
      { text: ");", kind: "plain" },
    ]);
  });
});
