// The pane layout: a tree of tab groups split in rows and columns, and the
// pure operations on it. Every operation returns a new tree.
import { newId } from "./records";

/** A group of tabs; `active` is one of `keys`, or null when empty. */
export interface TabGroup {
  type: "group";
  id: string;
  keys: string[];
  active: string | null;
}

/** Children side by side ("row") or stacked ("col"); `sizes` sum to 1. */
export interface Split {
  type: "split";
  id: string;
  dir: "row" | "col";
  children: LayoutNode[];
  sizes: number[];
}

export type LayoutNode = TabGroup | Split;
export type Edge = "left" | "right" | "top" | "bottom";
export type Zone = "center" | Edge;

export function newGroup(keys: string[] = []): TabGroup {
  return { type: "group", id: newId(), keys: [...keys], active: keys[0] ?? null };
}

/** Groups in tree order (depth first, children in order). */
export function groupsOf(tree: LayoutNode): TabGroup[] {
  if (tree.type === "group") return [tree];
  return tree.children.flatMap(groupsOf);
}

export function firstGroup(tree: LayoutNode): TabGroup {
  return groupsOf(tree)[0];
}

export function findGroup(tree: LayoutNode, id: string): TabGroup | undefined {
  return groupsOf(tree).find((g) => g.id === id);
}

export function groupOfKey(tree: LayoutNode, key: string): TabGroup | undefined {
  return groupsOf(tree).find((g) => g.keys.includes(key));
}

/** Every key of every group, in tree order then tab order. */
export function allKeys(tree: LayoutNode): string[] {
  return groupsOf(tree).flatMap((g) => g.keys);
}

function mapGroups(tree: LayoutNode, fn: (g: TabGroup) => TabGroup): LayoutNode {
  if (tree.type === "group") return fn(tree);
  return { ...tree, children: tree.children.map((c) => mapGroups(c, fn)) };
}

export function activateTab(tree: LayoutNode, key: string): LayoutNode {
  return mapGroups(tree, (g) => (g.keys.includes(key) ? { ...g, active: key } : g));
}

/** Inserts the key at the index (the end when none) and makes it the group's active tab. */
export function insertTab(tree: LayoutNode, groupId: string, key: string, index?: number): LayoutNode {
  return mapGroups(tree, (g) => {
    if (g.id !== groupId) return g;
    const keys = [...g.keys];
    const at = index === undefined ? keys.length : Math.max(0, Math.min(index, keys.length));
    keys.splice(at, 0, key);
    return { ...g, keys, active: key };
  });
}

/** Removes the key from its group; an active tab gives way to the one now at its place, or the new last. */
export function removeTab(tree: LayoutNode, key: string): LayoutNode {
  return mapGroups(tree, (g) => {
    const at = g.keys.indexOf(key);
    if (at < 0) return g;
    const keys = g.keys.filter((k) => k !== key);
    const active = g.active === key ? (keys[at] ?? keys[keys.length - 1] ?? null) : g.active;
    return { ...g, keys, active };
  });
}

function collapse(node: LayoutNode): LayoutNode | null {
  if (node.type === "group") return node.keys.length > 0 ? node : null;
  const children: LayoutNode[] = [];
  const sizes: number[] = [];
  node.children.forEach((child, i) => {
    const c = collapse(child);
    if (!c) return;
    const size = node.sizes[i] ?? 0;
    if (c.type === "split" && c.dir === node.dir) {
      c.children.forEach((gc, j) => {
        children.push(gc);
        sizes.push(size * (c.sizes[j] ?? 0));
      });
    } else {
      children.push(c);
      sizes.push(size);
    }
  });
  if (children.length === 0) return null;
  if (children.length === 1) return children[0];
  const total = sizes.reduce((a, b) => a + b, 0);
  const scaled = total > 0 ? sizes.map((s) => s / total) : sizes.map(() => 1 / sizes.length);
  return { ...node, children, sizes: scaled };
}

/** Drops empty groups and collapses splits; an empty result is one new empty group. */
export function normalise(tree: LayoutNode): LayoutNode {
  return collapse(tree) ?? newGroup();
}

export function closeTab(tree: LayoutNode, key: string): LayoutNode {
  return normalise(removeTab(tree, key));
}

/** Places group `g` at edge `edge` of group `targetId`, then normalises. */
export function splitInsert(tree: LayoutNode, targetId: string, edge: Edge, g: TabGroup): LayoutNode {
  const dir = edge === "left" || edge === "right" ? "row" : "col";
  const before = edge === "left" || edge === "top";
  const visit = (node: LayoutNode): LayoutNode => {
    if (node.type === "group") {
      if (node.id !== targetId) return node;
      return { type: "split", id: newId(), dir, children: before ? [g, node] : [node, g], sizes: [0.5, 0.5] };
    }
    const at = node.children.findIndex((c) => c.type === "group" && c.id === targetId);
    if (at >= 0 && node.dir === dir) {
      const children = [...node.children];
      const sizes = [...node.sizes];
      const half = sizes[at] / 2;
      sizes[at] = half;
      const pos = before ? at : at + 1;
      children.splice(pos, 0, g);
      sizes.splice(pos, 0, half);
      return { ...node, children, sizes };
    }
    return { ...node, children: node.children.map(visit) };
  };
  return normalise(visit(tree));
}

/**
 * Moves tab `key` to group `groupId`: onto its tab bar ("center" with an
 * index), its content ("center" without one) or one of its edges. Answers the
 * new tree and the group to make active, or null when nothing changes.
 */
export function moveTab(
  tree: LayoutNode,
  key: string,
  groupId: string,
  zone: Zone,
  index?: number,
): { tree: LayoutNode; activeGroupId: string } | null {
  const source = groupOfKey(tree, key);
  const target = findGroup(tree, groupId);
  if (!source || !target) return null;
  if (zone === "center") {
    if (source.id === target.id) {
      if (index === undefined) return null;
      const from = source.keys.indexOf(key);
      const to = from < index ? index - 1 : index;
      if (to === from) return null;
      return { tree: insertTab(removeTab(tree, key), target.id, key, to), activeGroupId: target.id };
    }
    const moved = insertTab(removeTab(tree, key), target.id, key, index);
    return { tree: normalise(moved), activeGroupId: target.id };
  }
  if (target.keys.length === 1 && target.keys[0] === key) return null;
  const g = newGroup([key]);
  return { tree: splitInsert(removeTab(tree, key), target.id, zone, g), activeGroupId: g.id };
}

export function setSplitSizes(tree: LayoutNode, splitId: string, sizes: number[]): LayoutNode {
  if (tree.type === "group") return tree;
  if (tree.id === splitId) return { ...tree, sizes: [...sizes] };
  return { ...tree, children: tree.children.map((c) => setSplitSizes(c, splitId, sizes)) };
}

/** Drop zone inside a content area from the pointer's relative position (0 to 1). */
export function contentZone(x: number, y: number): Zone {
  const edges: [Edge, number][] = [
    ["left", x],
    ["right", 1 - x],
    ["top", y],
    ["bottom", 1 - y],
  ];
  let best = edges[0];
  for (const e of edges) if (e[1] < best[1]) best = e;
  return best[1] < 0.25 ? best[0] : "center";
}

/** Insertion index on a tab bar: the first tab whose middle lies right of the pointer. */
export function barIndex(pointerX: number, tabMiddles: number[]): number {
  const at = tabMiddles.findIndex((m) => m > pointerX);
  return at < 0 ? tabMiddles.length : at;
}

/**
 * New sizes after dragging the divider after child `i` by `travel` pixels over
 * a split `length` long. Neither neighbour goes below 0.1 of the split, nor
 * below the pixels `least` names for it (the room its groups need); when the
 * two together have less than that, the divider stays.
 */
export function dragDivider(sizes: number[], i: number, travel: number, length: number, least: [number, number] = [0, 0]): number[] {
  const out = [...sizes];
  const sum = sizes[i] + sizes[i + 1];
  const share = (px: number) => (length > 0 ? px / length : 0);
  const low = Math.max(0.1, share(least[0]));
  const high = sum - Math.max(0.1, share(least[1]));
  if (low > high) return out;
  const grown = length > 0 ? sizes[i] + travel / length : sizes[i];
  out[i] = Math.min(high, Math.max(low, grown));
  out[i + 1] = sum - out[i];
  return out;
}

/** Both neighbours of a divider get the average of their sizes. */
export function evenDivider(sizes: number[], i: number): number[] {
  const out = [...sizes];
  const avg = (sizes[i] + sizes[i + 1]) / 2;
  out[i] = avg;
  out[i + 1] = avg;
  return out;
}

/** The smallest group a split makes, in pixels: every view fits in it. */
export const MIN_GROUP_WIDTH = 220;
export const MIN_GROUP_HEIGHT = 140;

export interface Box {
  width: number;
  height: number;
}

/** Width of the line between two children of a split. */
export const DIVIDER_PX = 1;

/**
 * The least room a subtree needs so that none of its groups is below the
 * smallest group: side by side the widths add up, stacked the heights do.
 */
export function leastBox(node: LayoutNode): Box {
  if (node.type === "group") return { width: MIN_GROUP_WIDTH, height: MIN_GROUP_HEIGHT };
  const boxes = node.children.map(leastBox);
  const lines = DIVIDER_PX * Math.max(0, boxes.length - 1);
  const sum = (k: keyof Box) => boxes.reduce((a, b) => a + b[k], 0) + lines;
  const most = (k: keyof Box) => Math.max(0, ...boxes.map((b) => b[k]));
  return node.dir === "row" ? { width: sum("width"), height: most("height") } : { width: most("width"), height: sum("height") };
}

/**
 * The zone a drop at (x, y) inside a group of size `box` makes: an edge only
 * when both halves of the split it would make are at least the smallest
 * group, else the centre (the tab joins the group).
 */
export function dropZone(x: number, y: number, box: Box): Zone {
  const zone = contentZone(x, y);
  if ((zone === "left" || zone === "right") && box.width / 2 < MIN_GROUP_WIDTH) return "center";
  if ((zone === "top" || zone === "bottom") && box.height / 2 < MIN_GROUP_HEIGHT) return "center";
  return zone;
}

/** Each group's size when the tree fills `area` (dividers left out). */
export function groupBoxes(tree: LayoutNode, area: Box): Map<string, Box> {
  const out = new Map<string, Box>();
  const visit = (node: LayoutNode, box: Box) => {
    if (node.type === "group") {
      out.set(node.id, box);
      return;
    }
    node.children.forEach((c, i) =>
      visit(c, node.dir === "row" ? { width: box.width * node.sizes[i], height: box.height } : { width: box.width, height: box.height * node.sizes[i] }),
    );
  };
  visit(tree, area);
  return out;
}

/**
 * The group to split at `edge` so that no half is below the smallest group:
 * `targetId` when it is large enough, else the largest group in that direction
 * that is, else null (nothing can be split). Without a known area, the target.
 */
export function splitTarget(tree: LayoutNode, targetId: string, edge: Edge, area: Box | null): string | null {
  if (!area || area.width <= 0 || area.height <= 0) return targetId;
  const across = edge === "left" || edge === "right" ? "width" : "height";
  const least = across === "width" ? MIN_GROUP_WIDTH : MIN_GROUP_HEIGHT;
  const boxes = groupBoxes(tree, area);
  const fits = (id: string) => (boxes.get(id)?.[across] ?? 0) / 2 >= least;
  if (fits(targetId)) return targetId;
  let best: string | null = null;
  for (const [id, box] of boxes) if (fits(id) && (!best || box[across] > boxes.get(best)![across])) best = id;
  return best;
}

/** A split with a child below the divider's least share (0.1) gets even shares, at every depth. */
export function evenOutSlivers(node: LayoutNode): LayoutNode {
  if (node.type === "group") return node;
  const children = node.children.map(evenOutSlivers);
  const sliver = node.sizes.some((x) => !(x >= 0.1 - 1e-9));
  return { ...node, children, sizes: sliver ? children.map(() => 1 / children.length) : [...node.sizes] };
}

/** Checks that a value read back from storage is a well-formed layout tree. */
export function isLayoutNode(value: unknown): value is LayoutNode {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== "string") return false;
  if (v.type === "group") {
    if (!Array.isArray(v.keys) || !v.keys.every((k) => typeof k === "string")) return false;
    return v.active === null || v.active === undefined || typeof v.active === "string";
  }
  if (v.type === "split") {
    if (v.dir !== "row" && v.dir !== "col") return false;
    if (!Array.isArray(v.children) || !Array.isArray(v.sizes)) return false;
    if (v.children.length !== v.sizes.length) return false;
    if (!v.sizes.every((s) => typeof s === "number" && Number.isFinite(s) && s >= 0)) return false;
    return v.children.every(isLayoutNode);
  }
  return false;
}
