// Forces of the note graph's layout written for speed over flat arrays:
// the collision of circles through a uniform grid, and the Barnes–Hut charge
// through a quadtree kept in typed arrays. Both act as d3-force forces.
import type { SimulationNodeDatum } from "d3-force";

interface Circle extends SimulationNodeDatum {
  r: number;
}

const jiggle = (random: () => number) => (random() - 0.5) * 1e-6;

/**
 * Collision circles of radius `radius(node)`: each overlapping pair is pushed
 * apart at full strength, once per step, the smaller circle moving more.
 * Candidate pairs come from a grid of cells as wide as the largest circle's
 * diameter, over the positions the nodes are heading to; the cells are found
 * through a hash table of typed arrays.
 */
export function forceCollideGrid<N extends Circle>(radius: (node: N) => number) {
  let nodes: N[] = [];
  let radii = new Float64Array(0);
  let random: () => number = Math.random;
  let next = new Int32Array(0);
  let cellX = new Int32Array(0);
  let cellY = new Int32Array(0);
  // Open addressing: the cell's coordinates and the first node in it (-1 for a free slot).
  let slotX = new Int32Array(0);
  let slotY = new Int32Array(0);
  let slotHead = new Int32Array(0);
  let mask = 0;

  const slotOf = (cx: number, cy: number) => {
    let s = (Math.imul(cx, 0x9e3779b1) ^ Math.imul(cy, 0x85ebca77)) & mask;
    while (slotHead[s] !== -1 && (slotX[s] !== cx || slotY[s] !== cy)) s = (s + 1) & mask;
    return s;
  };

  function force() {
    const n = nodes.length;
    if (n < 2) return;
    let maxR = 0;
    for (let i = 0; i < n; i++) if (radii[i] > maxR) maxR = radii[i];
    const size = 2 * maxR || 1;
    slotHead.fill(-1);
    for (let i = n - 1; i >= 0; i--) {
      const d = nodes[i];
      const cx = (cellX[i] = Math.floor((d.x! + d.vx!) / size));
      const cy = (cellY[i] = Math.floor((d.y! + d.vy!) / size));
      const s = slotOf(cx, cy);
      next[i] = slotHead[s];
      slotHead[s] = i;
      slotX[s] = cx;
      slotY[s] = cy;
    }
    for (let i = 0; i < n; i++) {
      const node = nodes[i];
      const ri = radii[i];
      const ri2 = ri * ri;
      const cx = cellX[i];
      const cy = cellY[i];
      for (let gx = cx - 1; gx <= cx + 1; gx++) {
        for (let gy = cy - 1; gy <= cy + 1; gy++) {
          let j = slotHead[slotOf(gx, gy)];
          while (j !== -1) {
            if (j > i) {
              let rj = radii[j];
              let r = ri + rj;
              const data = nodes[j];
              let x = node.x! + node.vx! - data.x! - data.vx!;
              let y = node.y! + node.vy! - data.y! - data.vy!;
              let l = x * x + y * y;
              if (l < r * r) {
                if (x === 0) (x = jiggle(random)), (l += x * x);
                if (y === 0) (y = jiggle(random)), (l += y * y);
                l = Math.sqrt(l);
                l = (r - l) / l;
                rj *= rj;
                r = rj / (ri2 + rj);
                x *= l;
                y *= l;
                node.vx! += x * r;
                node.vy! += y * r;
                r = 1 - r;
                data.vx! -= x * r;
                data.vy! -= y * r;
              }
            }
            j = next[j];
          }
        }
      }
    }
  }

  force.initialize = (ns: N[], rand: () => number) => {
    nodes = ns;
    random = rand;
    radii = new Float64Array(ns.length);
    ns.forEach((d, i) => (radii[i] = radius(d)));
    next = new Int32Array(ns.length);
    cellX = new Int32Array(ns.length);
    cellY = new Int32Array(ns.length);
    let slots = 16;
    while (slots < 2 * ns.length) slots *= 2;
    mask = slots - 1;
    slotX = new Int32Array(slots);
    slotY = new Int32Array(slots);
    slotHead = new Int32Array(slots).fill(-1);
  };
  return force;
}

const MAX_DEPTH = 48;
/** Points a quad may hold before it is split; a leaf's points are summed one by one. */
const LEAF_SIZE = 8;

/**
 * A charge of `strength` between every two nodes (negative: repulsion),
 * summed with the Barnes–Hut approximation at opening angle `theta`, closer
 * distances than `distanceMin` counted as that distance, no maximum. The
 * quadtree is rebuilt each step into flat arrays over a copy of the
 * positions; a quad of a few points is a leaf whose points act one by one.
 */
export function forceCharge<N extends SimulationNodeDatum>(strength: number, theta: number, distanceMin: number) {
  let nodes: N[] = [];
  let random: () => number = Math.random;
  const theta2 = theta * theta;
  const min2 = distanceMin * distanceMin;
  let px = new Float64Array(0);
  let py = new Float64Array(0);
  // Per quad: centre of charge, side, charge, first of its four children (-1 for a leaf) and its points' range in `order`.
  let qx = new Float64Array(0);
  let qy = new Float64Array(0);
  let qw = new Float64Array(0);
  let qv = new Float64Array(0);
  let qChild = new Int32Array(0);
  let qStart = new Int32Array(0);
  let qEnd = new Int32Array(0);
  // Children in blocks of four (-1 for an empty quadrant), NW, NE, SW, SE.
  let children = new Int32Array(0);
  let blocks = 0;
  let order = new Int32Array(0);
  let scratch = new Int32Array(0);
  let stack = new Int32Array(0);
  let quads = 0;

  function grow(need: number) {
    if (need <= qx.length) return;
    const size = Math.max(need, qx.length * 2, 64);
    const f = (a: Float64Array) => { const b = new Float64Array(size); b.set(a); return b; };
    const g = (a: Int32Array) => { const b = new Int32Array(size); b.set(a); return b; };
    qx = f(qx); qy = f(qy); qw = f(qw); qv = f(qv);
    qChild = g(qChild); qStart = g(qStart); qEnd = g(qEnd);
  }

  function growChildren(need: number) {
    if (need <= children.length) return;
    const b = new Int32Array(Math.max(need, children.length * 2, 256));
    b.set(children);
    children = b;
  }

  /** Makes the quad of the points order[start..end) inside the square at (x0, y0) of side w; gives its number. */
  function build(start: number, end: number, x0: number, y0: number, w: number, depth: number): number {
    const q = quads++;
    grow(quads);
    let sx = 0;
    let sy = 0;
    for (let k = start; k < end; k++) {
      const i = order[k];
      sx += px[i];
      sy += py[i];
    }
    const count = end - start;
    qx[q] = sx / count;
    qy[q] = sy / count;
    qw[q] = w;
    qv[q] = strength * count;
    qStart[q] = start;
    qEnd[q] = end;
    qChild[q] = -1;
    if (count <= LEAF_SIZE || depth >= MAX_DEPTH) return q;
    // Split into the four quadrants through the scratch array.
    const h = w / 2;
    const mx = x0 + h;
    const my = y0 + h;
    let c0 = 0;
    let c1 = 0;
    let c2 = 0;
    for (let k = start; k < end; k++) {
      const i = order[k];
      const c = (px[i] >= mx ? 1 : 0) + (py[i] >= my ? 2 : 0);
      if (c === 0) c0++;
      else if (c === 1) c1++;
      else if (c === 2) c2++;
    }
    const b1 = start + c0;
    const b2 = b1 + c1;
    const b3 = b2 + c2;
    let f0 = start;
    let f1 = b1;
    let f2 = b2;
    let f3 = b3;
    for (let k = start; k < end; k++) {
      const i = order[k];
      const c = (px[i] >= mx ? 1 : 0) + (py[i] >= my ? 2 : 0);
      if (c === 0) scratch[f0++] = i;
      else if (c === 1) scratch[f1++] = i;
      else if (c === 2) scratch[f2++] = i;
      else scratch[f3++] = i;
    }
    order.set(scratch.subarray(start, end), start);
    const block = blocks;
    blocks += 4;
    growChildren(blocks);
    qChild[q] = block;
    // Built before they are stored: building may move the arrays.
    const nw = start < b1 ? build(start, b1, x0, y0, h, depth + 1) : -1;
    const ne = b1 < b2 ? build(b1, b2, mx, y0, h, depth + 1) : -1;
    const sw = b2 < b3 ? build(b2, b3, x0, my, h, depth + 1) : -1;
    const se = b3 < end ? build(b3, end, mx, my, h, depth + 1) : -1;
    children[block] = nw;
    children[block + 1] = ne;
    children[block + 2] = sw;
    children[block + 3] = se;
    return q;
  }

  function force(alpha: number) {
    const n = nodes.length;
    if (n < 2) return;
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (let i = 0; i < n; i++) {
      const d = nodes[i];
      const x = (px[i] = d.x!);
      const y = (py[i] = d.y!);
      if (x < x0) x0 = x;
      if (y < y0) y0 = y;
      if (x > x1) x1 = x;
      if (y > y1) y1 = y;
    }
    const w = Math.max(x1 - x0, y1 - y0) * (1 + 1e-9) || 1;
    for (let i = 0; i < n; i++) order[i] = i;
    quads = 0;
    blocks = 0;
    build(0, n, x0, y0, w, 0);
    const pull = strength * alpha;
    for (let i = 0; i < n; i++) {
      const xi = px[i];
      const yi = py[i];
      let vx = 0;
      let vy = 0;
      let top = 0;
      stack[top++] = 0;
      while (top > 0) {
        const q = stack[--top];
        let x = qx[q] - xi;
        let y = qy[q] - yi;
        let l = x * x + y * y;
        const side = qw[q];
        if ((side * side) / theta2 < l) {
          if (x === 0) (x = jiggle(random)), (l += x * x);
          if (y === 0) (y = jiggle(random)), (l += y * y);
          if (l < min2) l = Math.sqrt(min2 * l);
          vx += (x * qv[q] * alpha) / l;
          vy += (y * qv[q] * alpha) / l;
          continue;
        }
        const c = qChild[q];
        if (c >= 0) {
          for (let k = 3; k >= 0; k--) {
            const child = children[c + k];
            if (child >= 0) stack[top++] = child;
          }
          continue;
        }
        const end = qEnd[q];
        for (let k = qStart[q]; k < end; k++) {
          const j = order[k];
          if (j === i) continue;
          x = px[j] - xi;
          y = py[j] - yi;
          l = x * x + y * y;
          if (x === 0) (x = jiggle(random)), (l += x * x);
          if (y === 0) (y = jiggle(random)), (l += y * y);
          if (l < min2) l = Math.sqrt(min2 * l);
          const f = pull / l;
          vx += x * f;
          vy += y * f;
        }
      }
      const node = nodes[i];
      node.vx! += vx;
      node.vy! += vy;
    }
  }

  force.initialize = (ns: N[], rand: () => number) => {
    nodes = ns;
    random = rand;
    px = new Float64Array(ns.length);
    py = new Float64Array(ns.length);
    order = new Int32Array(ns.length);
    scratch = new Int32Array(ns.length);
    stack = new Int32Array(3 * MAX_DEPTH + 8);
    grow(ns.length + 8);
  };
  return force;
}
