import { describe, expect, it } from "vitest";
import { forceCollide, forceManyBody } from "d3-force";
import { forceCharge, forceCollideGrid } from "./forces";

/** Nodes at the given places, at rest. */
const at = (points: [number, number, number?][]) => points.map(([x, y, r = 5], index) => ({ index, x, y, vx: 0, vy: 0, r }));
const speeds = (nodes: { vx: number; vy: number }[]) => nodes.map((n) => [n.vx, n.vy]);
const random = () => 0.5;

describe("graph forces", () => {
  const scatter: [number, number][] = [[0, 0], [30, 5], [-12, 40], [7, -22], [55, 60], [-40, -35], [3, 1], [90, -10]];

  it("the charge sums every pair exactly when no quad counts as far, as d3's does", () => {
    const mine = at(scatter);
    const theirs = at(scatter);
    const a = forceCharge(-140, 0, 1);
    a.initialize(mine, random);
    a(0.7);
    const b = forceManyBody().strength(-140).theta(0).distanceMin(1);
    b.initialize(theirs, random);
    b(0.7);
    speeds(mine).forEach(([vx, vy], i) => {
      expect(vx).toBeCloseTo(theirs[i].vx, 9);
      expect(vy).toBeCloseTo(theirs[i].vy, 9);
    });
  });

  // The larger count outgrows the tree's first arrays several times over.
  it.each([400, 5000])("the charge at opening angle 0.9 stays close to the exact sum (%i nodes)", (count) => {
    const pts: [number, number][] = [...Array(count)].map((_, i) => [Math.cos(i * 2.4) * Math.sqrt(i) * 10, Math.sin(i * 2.4) * Math.sqrt(i) * 10]);
    const exact = at(pts);
    const approx = at(pts);
    const e = forceCharge(-140, 0, 1);
    e.initialize(exact, random);
    e(1);
    const a = forceCharge(-140, 0.9, 1);
    a.initialize(approx, random);
    a(1);
    const err = approx.reduce((m, n, i) => Math.max(m, Math.hypot(n.vx - exact[i].vx, n.vy - exact[i].vy) / Math.hypot(exact[i].vx, exact[i].vy)), 0);
    expect(err).toBeLessThan(0.15);
  });

  it("the collision pushes overlapping circles apart as d3's does, the smaller one more", () => {
    const pts: [number, number, number][] = [[0, 0, 4], [6, 0, 10], [100, 100, 5], [107, 103, 5], [300, 0, 4]];
    const mine = at(pts);
    const theirs = at(pts);
    const a = forceCollideGrid((n: { r: number }) => n.r);
    a.initialize(mine, random);
    a();
    const b = forceCollide<(typeof theirs)[number]>((n) => n.r).strength(1).iterations(1);
    b.initialize(theirs, random);
    b(1);
    speeds(mine).forEach(([vx, vy], i) => {
      expect(vx).toBeCloseTo(theirs[i].vx, 9);
      expect(vy).toBeCloseTo(theirs[i].vy, 9);
    });
    expect(Math.abs(mine[0].vx)).toBeGreaterThan(Math.abs(mine[1].vx));
    expect(speeds(mine)[4]).toEqual([0, 0]);
  });
});
