import { describe, expect, it } from "vitest";
import { compactLine, expandLine, keptCells } from "./scrollback";

const BLANK = [1 << 22, 0, 0];
// A line of `cols` cells: the given ones first, blanks after.
const line = (cols: number, cells: number[][]) => {
  const data = new Uint32Array(cols * 3);
  for (let c = 0; c < cols; c++) data.set(cells[c] ?? BLANK, c * 3);
  return { _data: data, length: cols, isWrapped: false, _combined: {} as Record<number, string>, _extendedAttrs: {} as Record<number, unknown> };
};
const CHAR = (code: number, fg = 0, bg = 0) => [code | (1 << 22), fg, bg];

describe("a scroll-back line made smaller", () => {
  it.each([
    ["a blank line", [], 0],
    ["two characters", [CHAR(65), CHAR(66)], 2],
    ["a character after blanks", [BLANK, BLANK, CHAR(65)], 3],
    ["a blank with a background colour", [CHAR(65), [1 << 22, 0, 0x1000001]], 2],
    ["a blank with a foreground attribute", [CHAR(65), [1 << 22, 0x8000000, 0]], 2],
    ["the second half of a wide character", [[0x4e00 | (2 << 22), 0, 0], [0, 0, 0]], 2],
  ])("%s keeps %s cells", (_name, cells, kept) => expect(keptCells(line(20, cells)._data)).toBe(kept));

  it("reads back the same cells once made whole, the tail blank", () => {
    const l = line(20, [CHAR(104), CHAR(105, 3)]);
    const before = Array.from(l._data);
    expect(compactLine(l)).toBe(true);
    expect(l._data.length).toBe(6);
    expandLine(l);
    expect(Array.from(l._data)).toEqual(before);
  });

  it("leaves a line that is mostly full as it is", () => {
    const l = line(10, Array.from({ length: 6 }, () => CHAR(120)));
    const data = l._data;
    expect(compactLine(l)).toBe(false);
    expect(l._data).toBe(data);
  });

  it("shares empty maps and cells while small, and has its own again once whole", () => {
    const [a, blank, b] = [line(20, []), line(20, []), line(20, [CHAR(65)])];
    for (const l of [a, blank, b]) compactLine(l);
    expect(a._data).toBe(blank._data);
    expect(a._combined).toBe(b._combined);
    expect(a._extendedAttrs).toBe(b._extendedAttrs);
    expect(() => {
      "use strict";
      (a._combined as Record<number, string>)[0] = "x";
    }).toThrow();
    expandLine(a);
    expect(a._data.length).toBe(60);
    a._combined![3] = "e\u0301";
    a._extendedAttrs![3] = {};
    expect(b._combined).toEqual({});
    expect(b._extendedAttrs).toEqual({});
  });

  it("keeps a map that holds something", () => {
    const l = line(20, [[0x200000 | (1 << 22), 0, 0]]);
    l._combined[0] = "e\u0301";
    const own = l._combined;
    compactLine(l);
    expect(l._combined).toBe(own);
    expect(l._data.length).toBe(3);
  });
});
