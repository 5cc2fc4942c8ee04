import { describe, expect, it } from "vitest";
import type { Note } from "../../../lib/commands";
import { buildGraph, graphPoint, labelShown, layout, nodeAt, radiusFor, STEPS, zoomAbout } from "./model";

const note = (path: string, links: string[] = [], extra: Partial<Note> = {}): Note => ({
  path, title: path, project: null, tags: [], byAi: false, links, unresolved: [], modified: 0, ...extra,
});

describe("graph model", () => {
  it.each([[0, 4], [1, 4.7], [12, 12.4], [40, 12.4]])("radiusFor(%i) is %f", (degree, r) => {
    expect(radiusFor(degree)).toBeCloseTo(r);
  });

  it("makes one edge per link to another given note, both ways for mutual links", () => {
    const { nodes, edges } = buildGraph([
      note("a.md", ["b.md", "a.md", "fuera.md"]),
      note("b.md", ["a.md"], { project: "web" }),
      note("c.md", [], { byAi: true, project: "web" }),
    ]);
    expect(edges.map((e) => [e.source.id, e.target.id])).toEqual([["a.md", "b.md"], ["b.md", "a.md"]]);
    expect(nodes.map((n) => [n.kind, n.degree, n.r])).toEqual([["global", 2, 5.4], ["project", 2, 5.4], ["agent", 0, 4]]);
    expect([...nodes[0].neighbours]).toEqual([1]);
  });

  it("finds the first node in note order within r + 4", () => {
    const { nodes } = buildGraph([note("a.md"), note("b.md")]);
    Object.assign(nodes[0], { x: 0, y: 0 });
    Object.assign(nodes[1], { x: 5, y: 0 });
    expect(nodeAt(nodes, 3, 0)?.id).toBe("a.md");
    expect(nodeAt(nodes, 12, 0)?.id).toBe("b.md");
    expect(nodeAt(nodes, 14, 0)).toBeNull();
  });

  it("zooms between 0.2 and 4 about the point under the pointer", () => {
    const start = { x: 30, y: -10, k: 1 };
    const p: [number, number] = [100, 50];
    const before = graphPoint(...p, start);
    const zoomed = zoomAbout(start, ...p, -300);
    expect(zoomed.k).toBeCloseTo(Math.exp(0.45));
    const after = graphPoint(...p, zoomed);
    expect(after[0]).toBeCloseTo(before[0]);
    expect(after[1]).toBeCloseTo(before[1]);
    expect(zoomAbout(start, 0, 0, -1e6).k).toBe(4);
    expect(zoomAbout(start, 0, 0, 1e6).k).toBe(0.2);
  });

  it("draws labels above zoom 0.9, and below it only around the hovered node", () => {
    const { nodes } = buildGraph([note("a.md", ["b.md"]), note("b.md"), note("c.md")]);
    expect(nodes.map((n) => labelShown(n, null, 1))).toEqual([true, true, true]);
    expect(nodes.map((n) => labelShown(n, null, 0.9))).toEqual([false, false, false]);
    expect(nodes.map((n) => labelShown(n, nodes[1], 0.9))).toEqual([true, true, false]);
  });

  it("lays out from the golden-angle spiral and cools to 0.001 in 300 steps", () => {
    const { nodes, edges } = buildGraph([note("a.md", ["b.md"]), note("b.md"), note("c.md")]);
    const sim = layout(nodes, edges);
    const angle = Math.PI * (3 - Math.sqrt(5));
    expect(nodes[2].x).toBeCloseTo(10 * Math.sqrt(2.5) * Math.cos(2 * angle));
    expect(nodes[2].y).toBeCloseTo(10 * Math.sqrt(2.5) * Math.sin(2 * angle));
    for (let i = 0; i < STEPS; i++) sim.tick();
    expect(sim.alpha()).toBeCloseTo(0.001, 6);
    // The centring keeps the mean at the origin.
    expect(nodes.reduce((s, n) => s + n.x!, 0) / 3).toBeCloseTo(0, 6);
  });
});
