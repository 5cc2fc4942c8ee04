import { describe, expect, it } from "vitest";
import type { LayoutNode, Split, TabGroup } from "./layout";
import {
  barIndex,
  closeTab,
  contentZone,
  dragDivider,
  dropZone,
  evenDivider,
  evenOutSlivers,
  groupsOf,
  leastBox,
  moveTab,
  normalise,
  removeTab,
  splitInsert,
  splitTarget,
} from "./layout";

const g = (id: string, keys: string[], active: string | null = keys[0] ?? null): TabGroup => ({ type: "group", id, keys, active });
const sp = (id: string, dir: "row" | "col", children: LayoutNode[], sizes: number[]): Split => ({ type: "split", id, dir, children, sizes });

/** A compact picture of a tree: groups as keys, splits as dir(children@sizes). */
function shape(n: LayoutNode): string {
  if (n.type === "group") return `[${n.keys.join(",")}${n.active ? "*" + n.active : ""}]`;
  return `${n.dir}(${n.children.map((c, i) => `${shape(c)}@${+n.sizes[i].toFixed(3)}`).join(" ")})`;
}

describe("removing and closing tabs", () => {
  it.each([
    ["the active middle tab gives way to the one at its place", ["a", "b", "c"], "b", "b", "[a,c*c]"],
    ["the active last tab gives way to the new last", ["a", "b", "c"], "c", "c", "[a,b*b]"],
    ["another tab keeps the active one", ["a", "b", "c"], "a", "c", "[b,c*c]"],
  ])("%s", (_name, keys, remove, active, want) => {
    expect(shape(removeTab(g("g", keys, active), remove))).toBe(want);
  });

  it("closing the only tab of the only group leaves one empty group with a new id", () => {
    const out = closeTab(g("g1", ["a"]), "a");
    expect(out.type).toBe("group");
    expect((out as TabGroup).keys).toEqual([]);
    expect((out as TabGroup).active).toBeNull();
    expect(out.id).not.toBe("g1");
  });

  it("closing the last tab of a group inside a split collapses the split", () => {
    const tree = sp("s", "row", [g("A", ["a"]), g("B", ["b"])], [0.3, 0.7]);
    const out = closeTab(tree, "b");
    expect(out).toEqual(g("A", ["a"]));
  });
});

describe("normalise", () => {
  it("merges a child split of the same direction, multiplying sizes through", () => {
    const tree = sp("s", "row", [g("A", ["a"]), sp("t", "row", [g("B", ["b"]), g("C", ["c"])], [0.25, 0.75])], [0.6, 0.4]);
    expect(shape(normalise(tree))).toBe("row([a*a]@0.6 [b*b]@0.1 [c*c]@0.3)");
  });

  it("drops empty groups with their size and rescales the rest", () => {
    const tree = sp("s", "col", [g("A", ["a"]), g("E", []), g("B", ["b"])], [0.25, 0.5, 0.25]);
    expect(shape(normalise(tree))).toBe("col([a*a]@0.5 [b*b]@0.5)");
  });

  it("a split left with one child is replaced by it, which may then merge upward", () => {
    const inner = sp("c", "col", [g("E", []), sp("r2", "row", [g("B", ["b"]), g("C", ["c"])], [0.5, 0.5])], [0.5, 0.5]);
    const tree = sp("r", "row", [g("A", ["a"]), inner], [0.5, 0.5]);
    expect(shape(normalise(tree))).toBe("row([a*a]@0.5 [b*b]@0.25 [c*c]@0.25)");
  });
});

describe("split insert", () => {
  const row = () => sp("s", "row", [g("A", ["a"]), g("B", ["b"])], [0.5, 0.5]);
  it.each([
    ["right edge of B in a row shares B's size", "right", "row([a*a]@0.5 [b*b]@0.25 [n*n]@0.25)"],
    ["left edge of B in a row goes before it", "left", "row([a*a]@0.5 [n*n]@0.25 [b*b]@0.25)"],
    ["bottom edge of B nests a column in its place", "bottom", "row([a*a]@0.5 col([b*b]@0.5 [n*n]@0.5)@0.5)"],
    ["top edge of B nests a column with the new group first", "top", "row([a*a]@0.5 col([n*n]@0.5 [b*b]@0.5)@0.5)"],
  ] as const)("%s", (_name, edge, want) => {
    expect(shape(splitInsert(row(), "B", edge, g("N", ["n"])))).toBe(want);
  });

  it("beside a lone group makes a split of two halves", () => {
    expect(shape(splitInsert(g("A", ["a"]), "A", "right", g("N", ["n"])))).toBe("row([a*a]@0.5 [n*n]@0.5)");
  });
});

describe("splitting keeps every group usable", () => {
  // A 940 x 858 pane area: [A | B], A at 0.7, B over C in a column.
  const tree = sp("r", "row", [g("A", ["a"]), sp("c", "col", [g("B", ["b"]), g("C", ["c"])], [0.5, 0.5])], [0.7, 0.3]);
  const area = { width: 940, height: 858 };
  it.each([
    ["a wide enough target is split", "A", "right", area, "A"],
    ["a too narrow target gives way to the widest group", "B", "right", area, "A"],
    ["downwards the target's height counts", "B", "bottom", area, "B"],
    ["nothing wide enough: no split", "B", "right", { width: 500, height: 858 }, null],
    ["an area not yet measured: the target", "B", "right", null, "B"],
  ] as const)("%s", (_name, target, edge, box, want) => {
    expect(splitTarget(tree, target, edge, box)).toBe(want);
  });

  it("the least room of a tree adds up side by side and stacked, with the dividers", () => {
    // [A | (B over [C | D])]: two groups wide above, three groups' width across.
    const t = sp("r", "row", [g("A", ["a"]), sp("c", "col", [g("B", ["b"]), sp("i", "row", [g("C", ["c"]), g("D", ["d"])], [0.5, 0.5])], [0.5, 0.5])], [0.5, 0.5]);
    expect(leastBox(t)).toEqual({ width: 220 + 1 + (220 + 1 + 220), height: 140 + 1 + 140 });
    expect(leastBox(g("A", ["a"]))).toEqual({ width: 220, height: 140 });
  });

  it.each([
    ["a wide group splits at its right edge", 0.9, 0.5, { width: 440, height: 600 }, "right"],
    ["a group too narrow for two takes the tab", 0.9, 0.5, { width: 439, height: 600 }, "center"],
    ["a group too low for two takes the tab", 0.5, 0.9, { width: 900, height: 279 }, "center"],
    ["a low but wide group still splits sideways", 0.1, 0.5, { width: 900, height: 200 }, "left"],
  ] as const)("a drop: %s", (_name, x, y, box, zone) => {
    expect(dropZone(x, y, box)).toBe(zone);
  });

  it("a divider stops where a neighbour would be smaller than its groups need", () => {
    // 1000 px: the right neighbour needs 441 px (two groups), the left 220.
    const right = dragDivider([0.5, 0.5], 0, 300, 1000, [220, 441]);
    expect(right[0]).toBeCloseTo(0.559);
    expect(dragDivider([0.5, 0.5], 0, -400, 1000, [220, 441])[0]).toBeCloseTo(0.22);
    // Less room than both need: the divider stays.
    expect(dragDivider([0.3, 0.3, 0.4], 0, 50, 1000, [220, 441])).toEqual([0.3, 0.3, 0.4]);
  });

  it("a stored split with slivers is evened out, a usable one is kept", () => {
    const slivers = sp("r", "row", [g("A", ["a"]), g("B", ["b"]), g("C", ["c"]), g("D", ["d"])], [0.94, 0.03, 0.03, 0]);
    const fine = sp("c", "col", [g("E", ["e"]), g("F", ["f"])], [0.8, 0.2]);
    expect(shape(evenOutSlivers(sp("o", "col", [slivers, fine], [0.5, 0.5])))).toBe(
      "col(row([a*a]@0.25 [b*b]@0.25 [c*c]@0.25 [d*d]@0.25)@0.5 col([e*e]@0.8 [f*f]@0.2)@0.5)",
    );
  });
});

describe("moving tabs", () => {
  const one = () => g("G", ["a", "b", "c"], "a");
  it.each([
    ["to the bar position before c", 2, "[b,a,c*a]"],
    ["to the end of the bar", 3, "[b,c,a*a]"],
  ])("a of [a,b,c] %s", (_name, index, want) => {
    const out = moveTab(one(), "a", "G", "center", index);
    expect(out && shape(out.tree)).toBe(want);
  });

  it.each([
    ["onto its own position", "center", 1, "b"],
    ["onto the position right after it", "center", 2, "b"],
    ["onto its own content area", "center", undefined, "a"],
    ["onto an edge of its own group when it is the only tab", "right", undefined, "solo"],
  ] as const)("changes nothing %s", (_name, zone, index, key) => {
    const tree = key === "solo" ? sp("s", "row", [g("G", ["solo"]), g("H", ["x"])], [0.5, 0.5]) : one();
    expect(moveTab(tree, key, "G", zone, index)).toBeNull();
  });

  it("to another group's bar empties the source group, which disappears", () => {
    const tree = sp("s", "row", [g("A", ["a"]), g("B", ["b", "c"], "b")], [0.5, 0.5]);
    const out = moveTab(tree, "a", "B", "center", 1)!;
    expect(shape(out.tree)).toBe("[b,a,c*a]");
    expect(out.activeGroupId).toBe("B");
  });

  it("to an edge of another group splits it and activates the new group", () => {
    const tree = sp("s", "row", [g("A", ["a", "x"]), g("B", ["b"])], [0.5, 0.5]);
    const out = moveTab(tree, "a", "B", "bottom")!;
    expect(shape(out.tree)).toBe("row([x*x]@0.5 col([b*b]@0.5 [a*a]@0.5)@0.5)");
    const groups = groupsOf(out.tree);
    expect(groups.find((x) => x.id === out.activeGroupId)!.keys).toEqual(["a"]);
  });

  it("to the edge of its own group with other tabs splits it off", () => {
    const out = moveTab(one(), "c", "G", "left")!;
    expect(shape(out.tree)).toBe("row([c*c]@0.5 [a,b*a]@0.5)");
  });

  it("of an unknown key or to an unknown group does nothing", () => {
    expect(moveTab(one(), "zz", "G", "center", 0)).toBeNull();
    expect(moveTab(one(), "a", "nope", "center", 0)).toBeNull();
  });
});

describe("pointer geometry", () => {
  it.each([
    [0.1, 0.5, "left"],
    [0.9, 0.5, "right"],
    [0.5, 0.1, "top"],
    [0.5, 0.9, "bottom"],
    [0.5, 0.5, "center"],
    [0.26, 0.5, "center"],
    [0.1, 0.1, "left"], // a tie goes to the first edge in order
    [0.9, 0.9, "right"],
  ] as const)("content position (%s, %s) is %s", (x, y, zone) => {
    expect(contentZone(x, y)).toBe(zone);
  });

  it("bar index is the first tab whose middle lies right of the pointer", () => {
    expect(barIndex(5, [10, 30, 50])).toBe(0);
    expect(barIndex(31, [10, 30, 50])).toBe(2);
    expect(barIndex(60, [10, 30, 50])).toBe(3);
  });

  it("a divider never makes a neighbour smaller than 0.1 and keeps the others", () => {
    expect(dragDivider([0.2, 0.3, 0.5], 0, -1000, 800)).toEqual([0.1, 0.4, 0.5]);
    const far = dragDivider([0.2, 0.3, 0.5], 0, 1000, 800);
    expect(far[0]).toBeCloseTo(0.4);
    expect(far[1]).toBeCloseTo(0.1);
    expect(dragDivider([0.5, 0.5], 0, 80, 800)).toEqual([0.6, 0.4]);
    expect(evenDivider([0.2, 0.6, 0.2], 1)).toEqual([0.2, 0.4, 0.4]);
  });
});
