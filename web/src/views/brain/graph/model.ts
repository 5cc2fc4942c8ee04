// The note graph's model: nodes and edges from the notes, the force layout's
// settings, and the view transform's arithmetic.
import {
  forceCenter, forceLink, forceSimulation, type Simulation, type SimulationLinkDatum, type SimulationNodeDatum,
} from "d3-force";
import { forceCharge, forceCollideGrid } from "./forces";
import type { Note } from "../../../lib/commands";

export type NodeKind = "global" | "project" | "agent";

export interface GraphNode extends SimulationNodeDatum {
  id: string;
  title: string;
  kind: NodeKind;
  degree: number;
  r: number;
  /** Indexes of the nodes at the other ends of this node's edges. */
  neighbours: Set<number>;
  index: number;
}

export interface GraphEdge extends SimulationLinkDatum<GraphNode> {
  source: GraphNode;
  target: GraphNode;
}

export interface View {
  x: number;
  y: number;
  k: number;
}

export const STEPS = 300;
export const MIN_ZOOM = 0.2;
export const MAX_ZOOM = 4;

/** Node radius for a degree: 4 plus 0.7 per edge, up to 12 edges. */
export function radiusFor(degree: number): number {
  return 4 + 0.7 * Math.min(degree, 12);
}

/** Nodes for the given notes and an edge for each link to another given note. */
export function buildGraph(notes: readonly Note[]): { nodes: GraphNode[]; edges: GraphEdge[] } {
  const nodes: GraphNode[] = notes.map((n, index) => ({
    id: n.path,
    title: n.title,
    kind: n.byAi ? "agent" : n.project ? "project" : "global",
    degree: 0,
    r: 4,
    neighbours: new Set(),
    index,
  }));
  const byPath = new Map(nodes.map((n) => [n.id, n]));
  const edges: GraphEdge[] = [];
  notes.forEach((note, i) => {
    const source = nodes[i];
    for (const link of note.links) {
      const target = byPath.get(link);
      if (!target || target === source) continue;
      edges.push({ source, target });
      source.degree++;
      target.degree++;
      source.neighbours.add(target.index);
      target.neighbours.add(source.index);
    }
  });
  for (const n of nodes) n.r = radiusFor(n.degree);
  return { nodes, edges };
}

/** The force simulation of the layout, stopped: the caller steps it. */
export function layout(nodes: GraphNode[], edges: GraphEdge[]): Simulation<GraphNode, GraphEdge> {
  return forceSimulation<GraphNode, GraphEdge>(nodes)
    .stop()
    .alpha(1)
    .alphaMin(0.001)
    .alphaDecay(1 - Math.pow(0.001, 1 / STEPS))
    .velocityDecay(0.4)
    .force(
      "link",
      forceLink<GraphNode, GraphEdge>(edges)
        .distance(70)
        .strength((e) => 1 / Math.min(e.source.degree, e.target.degree)),
    )
    .force("charge", forceCharge<GraphNode>(-140, 0.9, 1))
    .force("collide", forceCollideGrid<GraphNode>((n) => n.r + 6))
    .force("center", forceCenter(0, 0));
}

/** The graph point under a pointer offset measured from the canvas centre. */
export function graphPoint(px: number, py: number, view: View): [number, number] {
  return [(px - view.x) / view.k, (py - view.y) / view.k];
}

/** The first node, in note order, within r + 4 of a graph point. */
export function nodeAt(nodes: readonly GraphNode[], gx: number, gy: number): GraphNode | null {
  for (const n of nodes) {
    const dx = (n.x ?? 0) - gx;
    const dy = (n.y ?? 0) - gy;
    const reach = n.r + 4;
    if (dx * dx + dy * dy <= reach * reach) return n;
  }
  return null;
}

/** The view after a wheel step about the point p (from the canvas centre) that stays under the pointer. */
export function zoomAbout(view: View, px: number, py: number, deltaY: number): View {
  const k = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, view.k * Math.exp(-0.0015 * deltaY)));
  const f = k / view.k;
  return { x: px - (px - view.x) * f, y: py - (py - view.y) * f, k };
}

/** Whether a node's label is drawn: zoomed in past 0.9, or the node is hovered or a neighbour of the hovered node. */
export function labelShown(node: GraphNode, hovered: GraphNode | null, k: number): boolean {
  return k > 0.9 || (hovered !== null && (node === hovered || hovered.neighbours.has(node.index)));
}
