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
 * diameter, over the positions the nodes are heading to.
 */
export function forceCollideGrid<N extends Circle>(radius: (node: N) => number) {
  let nodes: N[] = [];
  let radii = new Float64Array(0);
  let random: () => number = Math.random;
  let next = new Int32Array(0);
  const heads = new Map<number, number>();

  function force() {
    const n = nodes.length;
    if (n < 2) return;
    let maxR = 0;
    for (let i = 0; i < n; i++) if (radii[i] > maxR) maxR = radii[i];
    const size = 2 * maxR || 1;
    heads.clear();
    // Cells keyed by packed integer coordinates; each cell a linked list of nodes.
    for (let i = n - 1; i >= 0; i--) {
      const d = nodes[i];
      const cx = Math.floor((d.x! + d.vx!) / size);
      const cy = Math.floor((d.y! + d.vy!) / size);
      const key = cx * 1048576 + cy;
      const head = heads.get(key);
      next[i] = head === undefined ? -1 : head;
      heads.set(key, i);
      cellKeysX[i] = cx;
      cellKeysY[i] = cy;
    }
    for (let i = 0; i < n; i++) {
      const node = nodes[i];
      const ri = radii[i];
      const ri2 = ri * ri;
      const cx = cellKeysX[i];
      const cy = cellKeysY[i];
      for (let gx = cx - 1; gx <= cx + 1; gx++) {
        for (let gy = cy - 1; gy <= cy + 1; gy++) {
          let j = heads.get(gx * 1048576 + gy);
          while (j !== undefined && j !== -1) {
            if (j > i) {
              const data = nodes[j];
              let rj = radii[j];
              let r = ri + rj;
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

  let cellKeysX = new Int32Array(0);
  let cellKeysY = new Int32Array(0);

  force.initialize = (ns: N[], rand: () => number) => {
    nodes = ns;
    random = rand;
    radii = new Float64Array(ns.length);
    ns.forEach((d, i) => (radii[i] = radius(d)));
    next = new Int32Array(ns.length);
    cellKeysX = new Int32Array(ns.length);
    cellKeysY = new Int32Array(ns.length);
  };
  return force;
}

const MAX_DEPTH = 48;

/**
 * A charge of `strength` between every two nodes (negative: repulsion),
 * summed with the Barnes–Hut approximation at opening angle `theta`, closer
 * distances than `distanceMin` counted as that distance, no maximum. The
 * quadtree is rebuilt each step into flat arrays.
 */
export function forceCharge<N extends SimulationNodeDatum>(strength: number, theta: number, distanceMin: number) {
  let nodes: N[] = [];
  let random: () => number = Math.random;
  const theta2 = theta * theta;
  const min2 = distanceMin * distanceMin;
  // Per quad: centre of charge, side, charge, first child (-1 for a leaf) and its points' range in `order`.
  let qx = new Float64Array(0);
  let qy = new Float64Array(0);
  let qw = new Float64Array(0);
  let qv = new Float64Array(0);
  let qChild = new Int32Array(0);
  let qStart = new Int32Array(0);
  let qEnd = new Int32Array(0);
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

  /** Makes the quad of the points order[start..end) inside the square at (x0, y0) of side w; gives its number. */
  function build(start: number, end: number, x0: number, y0: number, w: number, depth: number): number {
    const q = quads++;
    grow(quads + 4);
    let sx = 0;
    let sy = 0;
    for (let k = start; k < end; k++) {
      const d = nodes[order[k]];
      sx += d.x!;
      sy += d.y!;
    }
    const count = end - start;
    qx[q] = sx / count;
    qy[q] = sy / count;
    qw[q] = w;
    qv[q] = strength * count;
    qStart[q] = start;
    qEnd[q] = end;
    qChild[q] = -1;
    if (count === 1 || depth >= MAX_DEPTH) return q;
    // Split into the four quadrants, through the scratch array, in the order NW, NE, SW, SE.
    const h = w / 2;
    const mx = x0 + h;
    const my = y0 + h;
    const bounds = [start, start, start, start, start];
    const counts = [0, 0, 0, 0];
    for (let k = start; k < end; k++) {
      const d = nodes[order[k]];
      counts[(d.x! >= mx ? 1 : 0) + (d.y! >= my ? 2 : 0)]++;
    }
    for (let c = 0; c < 4; c++) bounds[c + 1] = bounds[c] + counts[c];
    const fill = bounds.slice(0, 4);
    for (let k = start; k < end; k++) {
      const i = order[k];
      const d = nodes[i];
      scratch[fill[(d.x! >= mx ? 1 : 0) + (d.y! >= my ? 2 : 0)]++] = i;
    }
    order.set(scratch.subarray(start, end), start);
    const children: number[] = [];
    for (let c = 0; c < 4; c++) {
      children.push(bounds[c] < bounds[c + 1]
        ? build(bounds[c], bounds[c + 1], c & 1 ? mx : x0, c & 2 ? my : y0, h, depth + 1)
        : -1);
    }
    // Children are kept as a block of four numbers after the quads, found through qChild.
    qChild[q] = childBlocks.length;
    childBlocks.push(...children);
    return q;
  }

  let childBlocks: number[] = [];

  function force(alpha: number) {
    const n = nodes.length;
    if (n < 2) return;
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (const d of nodes) {
      if (d.x! < x0) x0 = d.x!;
      if (d.y! < y0) y0 = d.y!;
      if (d.x! > x1) x1 = d.x!;
      if (d.y! > y1) y1 = d.y!;
    }
    const w = Math.max(x1 - x0, y1 - y0) * (1 + 1e-9) || 1;
    for (let i = 0; i < n; i++) order[i] = i;
    quads = 0;
    childBlocks = [];
    build(0, n, x0, y0, w, 0);
    for (let i = 0; i < n; i++) {
      const node = nodes[i];
      const xi = node.x!;
      const yi = node.y!;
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
            const child = childBlocks[c + k];
            if (child >= 0) stack[top++] = child;
          }
          continue;
        }
        const start = qStart[q];
        const end = qEnd[q];
        if (end - start > 1 || order[start] !== i) {
          if (x === 0) (x = jiggle(random)), (l += x * x);
          if (y === 0) (y = jiggle(random)), (l += y * y);
          if (l < min2) l = Math.sqrt(min2 * l);
        }
        for (let k = start; k < end; k++) {
          if (order[k] === i) continue;
          const f = (strength * alpha) / l;
          vx += x * f;
          vy += y * f;
        }
      }
      node.vx! += vx;
      node.vy! += vy;
    }
  }

  force.initialize = (ns: N[], rand: () => number) => {
    nodes = ns;
    random = rand;
    order = new Int32Array(ns.length);
    scratch = new Int32Array(ns.length);
    stack = new Int32Array(4 * MAX_DEPTH + 8);
    grow(2 * ns.length + 8);
  };
  return force;
}
