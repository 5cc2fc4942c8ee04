// A long text drawn as pieces, of which only those in or near sight hold
// their content: the others are empty boxes of the height they had when last
// drawn (or of an estimate from their length), and a run of such pieces is
// one box. The page so keeps a few screens of markup whatever the text's
// size, and draws the pieces that come into sight a few per task, each once
// it is ready to be drawn (its markdown parsed by a worker: see `prepare`).
// What is in sight is worked out from the boxes' places when the view
// scrolls or changes size, never on a frame of its own: the window's engine
// checks every intersection observer's targets at each frame it draws, which
// with a box per piece made a chat with a long reply cost most of a core for
// each frame of the mascot.
import { memo, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";

/** How far beyond the scrolled view a piece is drawn (and kept), in pixels. */
export const NEAR_PX = 1200;
/** Characters drawn at once when the text appears, from its start. */
export const FIRST_CHARS = 1200;
/** A text longer than this is drawn as a LongText; a shorter one at once. */
export const LONG_TEXT_CHARS = 3000;
/** Pieces that stand as one box while none of them is drawn. */
export const GROUP = 64;
/** The time one later step aims at; each is sized from how long the one before took, growing at most twofold. */
const STEP_MS = 12;
const MIN_STEP_CHARS = 300;
const MAX_STEP_CHARS = 16000;
/** Height per character of a piece never drawn, until some were measured (px). */
const DEFAULT_PX_PER_CHAR = 0.3;

export interface LongTextProps {
  pieces: readonly string[];
  /** Draws one piece; the same function for the life of the list (as is `prepare`). */
  draw: (text: string) => ReactNode;
  /**
   * Whether a piece can be drawn without parsing it on the page; if not, it
   * is made ready elsewhere and `done` is called once it is (a piece is
   * drawn only when ready). Without it every piece is ready.
   */
  prepare?: (text: string, done: () => void) => boolean;
  className: string;
}

const Slot = memo(function Slot({ index, text, drawn, height, draw }: {
  index: number;
  text: string;
  drawn: boolean;
  height: number;
  draw: (text: string) => ReactNode;
}) {
  return (
    <div className="md-piece" data-piece={index} style={drawn ? undefined : { height }}>
      {drawn ? draw(text) : null}
    </div>
  );
});

/** The nearest ancestor that scrolls (null: the page's own view). */
function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === "auto" || y === "scroll") return p;
  }
  return null;
}

/**
 * The pieces the next step draws: first those in sight (in order), then
 * those near it, nearest first, up to `budget` characters (at least one).
 */
export function nextStep(pieces: readonly string[], drawn: ReadonlySet<number>, seen: ReadonlySet<number>, near: ReadonlySet<number>, budget: number): number[] {
  const valid = (i: number) => i < pieces.length && !drawn.has(i);
  const inSight = [...seen].filter(valid).sort((a, b) => a - b);
  const anchors = [...seen];
  // Without a piece in sight, near ones go in their order.
  const distance = (i: number) => {
    let d = anchors.length ? Infinity : 0;
    for (const a of anchors) d = Math.min(d, Math.abs(a - i));
    return d;
  };
  const around = [...near].filter((i) => valid(i) && !seen.has(i)).sort((a, b) => distance(a) - distance(b) || a - b);
  const out: number[] = [];
  let chars = 0;
  for (const i of [...inSight, ...around]) {
    if (out.length && chars + pieces[i].length > budget) break;
    out.push(i);
    chars += pieces[i].length;
  }
  return out;
}

/** The first pieces, up to `chars` characters (at least one). */
function firstPieces(pieces: readonly string[], chars: number): Set<number> {
  const out = new Set<number>();
  let n = 0;
  for (let i = 0; i < pieces.length && (i === 0 || n + pieces[i].length <= chars); i++) {
    out.add(i);
    n += pieces[i].length;
  }
  return out;
}

interface Live {
  pieces: readonly string[];
  drawn: ReadonlySet<number>;
  /** Pieces in the scrolled view, and within NEAR_PX of it. */
  seen: Set<number>;
  near: Set<number>;
  /** Measured height of each piece drawn once (px), and the height each empty box was given. */
  heights: (number | undefined)[];
  shown: number[];
  measured: { px: number; chars: number };
  budget: number;
  /** The boxes' places are known (they were looked at once). */
  ready: boolean;
  /** Without a way to tell sizes every piece counts as near: all are drawn, a step at a time. */
  everywhere: boolean;
  timer: ReturnType<typeof setTimeout> | null;
  schedule: () => void;
  /** The drawn pieces whose size is watched. */
  sized: Set<Element>;
  sizes: ResizeObserver | null;
}

/** The pieces a box stands for: one piece, or a run of pieces not drawn. */
function boxPieces(el: Element, count: number): number[] {
  const d = (el as HTMLElement).dataset;
  if (d.piece !== undefined) return [Number(d.piece)];
  const from = Number(d.group) * GROUP;
  const out = [];
  for (let i = from; i < Math.min(count, from + GROUP); i++) out.push(i);
  return out;
}

/**
 * The pieces in the view and near it: each box's place is its offset in the
 * list (the list's top in the view plus the box's offsetTop).
 */
function placesInView(list: HTMLElement, root: HTMLElement | null, count: number, seen: Set<number>, near: Set<number>): void {
  seen.clear();
  near.clear();
  const view = root ? root.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
  const top = list.getBoundingClientRect().top;
  for (const child of list.children) {
    const el = child as HTMLElement;
    const from = top + el.offsetTop;
    const to = from + el.offsetHeight;
    if (to < view.top - NEAR_PX || from > view.bottom + NEAR_PX) continue;
    const inSight = to > view.top && from < view.bottom;
    for (const i of boxPieces(el, count)) {
      near.add(i);
      if (inSight) seen.add(i);
    }
  }
}

export function LongText({ pieces, draw, prepare, className }: LongTextProps) {
  const box = useRef<HTMLDivElement>(null);
  const canDraw = useRef((i: number, texts: readonly string[]) => !prepare || prepare(texts[i], () => live.current?.schedule()));
  const [drawn, setDrawn] = useState<ReadonlySet<number>>(() => new Set([...firstPieces(pieces, FIRST_CHARS)].filter((i) => canDraw.current(i, pieces))));
  const [perChar, setPerChar] = useState(DEFAULT_PX_PER_CHAR);
  const live = useRef<Live | null>(null);
  live.current ??= {
    pieces, drawn, seen: new Set(), near: new Set(), heights: [], shown: [], measured: { px: 0, chars: 0 },
    budget: FIRST_CHARS, ready: false, everywhere: false, timer: null, schedule: () => {}, sized: new Set(), sizes: null,
  };
  const s = live.current;
  // A piece whose text changed is measured again when next drawn.
  if (s.pieces !== pieces) {
    for (let i = 0; i < pieces.length; i++) if (pieces[i] !== s.pieces[i]) s.heights[i] = undefined;
    s.heights.length = Math.min(s.heights.length, pieces.length);
    s.pieces = pieces;
  }
  s.drawn = drawn;

  // The watchers come before the drawn pieces are first watched (the layout effect below).
  useLayoutEffect(() => {
    const el = box.current;
    const st = live.current;
    if (!el || !st) return;
    const root = scrollParent(el);
    const step = () => {
      st.timer = null;
      if (!st.everywhere) {
        placesInView(el, root, st.pieces.length, st.seen, st.near);
        st.ready = true;
      }
      const near = st.everywhere ? new Set(st.pieces.keys()) : st.near;
      const keep = new Set([...st.drawn].filter((i) => i < st.pieces.length && near.has(i)));
      const add = nextStep(st.pieces, keep, st.seen, near, st.budget).filter((i) => canDraw.current(i, st.pieces));
      if (add.length === 0 && keep.size === st.drawn.size) return;
      let chars = 0;
      for (const i of add) {
        keep.add(i);
        chars += st.pieces[i].length;
      }
      const started = performance.now();
      st.drawn = keep;
      flushSync(() => setDrawn(keep));
      if (chars > 0) {
        const took = Math.max(1, performance.now() - started);
        st.budget = Math.min(MAX_STEP_CHARS, 2 * st.budget, Math.max(MIN_STEP_CHARS, Math.round((chars * STEP_MS) / took)));
      }
    };
    st.schedule = () => {
      if (st.timer === null) st.timer = setTimeout(step, 0);
    };
    st.sized = new Set();
    if (typeof ResizeObserver === "undefined") {
      // Nowhere to tell sizes: every piece counts as near, and all are drawn in steps.
      st.everywhere = true;
      st.schedule();
      return () => {
        if (st.timer !== null) clearTimeout(st.timer);
        st.timer = null;
      };
    }
    // A piece drawn above the view that turns out taller or shorter than its box keeps what is in
    // sight where it was; a list or view of another size looks again at what is in sight.
    const sizes = new ResizeObserver((entries) => {
      let learnt = false;
      let shift = 0;
      const top = root ? root.getBoundingClientRect().top : 0;
      for (const e of entries) {
        const target = e.target as HTMLElement;
        if (target.dataset.piece === undefined) continue;
        const i = Number(target.dataset.piece);
        if (!st.drawn.has(i) || i >= st.pieces.length) continue;
        const h = target.offsetHeight;
        const before = st.heights[i];
        if (before === h) continue;
        if (before === undefined) {
          st.measured.px += h;
          st.measured.chars += st.pieces[i].length;
          learnt = true;
        }
        const was = before ?? st.shown[i];
        if (was !== undefined && target.getBoundingClientRect().top < top) shift += h - was;
        st.heights[i] = h;
      }
      if (shift !== 0 && root) root.scrollTop += shift;
      if (learnt) {
        const next = st.measured.px / st.measured.chars;
        setPerChar((old) => (Math.abs(next - old) > old * 0.1 ? next : old));
      }
      st.schedule();
    });
    st.sizes = sizes;
    sizes.observe(el);
    if (root) sizes.observe(root);
    const scrolled = () => st.schedule();
    const scroller: HTMLElement | Window = root ?? window;
    scroller.addEventListener("scroll", scrolled, { passive: true });
    return () => {
      sizes.disconnect();
      st.sizes = null;
      scroller.removeEventListener("scroll", scrolled);
      if (st.timer !== null) clearTimeout(st.timer);
      st.timer = null;
    };
  }, []);

  // The drawn pieces' sizes are watched; any change may call for a step.
  useLayoutEffect(() => {
    const el = box.current;
    const st = live.current;
    if (!el || !st) return;
    const now = new Set<Element>();
    for (const child of el.children) if (child.childElementCount > 0) now.add(child);
    if (st.sizes) {
      for (const child of st.sized) if (!now.has(child)) st.sizes.unobserve(child);
      for (const child of now) if (!st.sized.has(child)) st.sizes.observe(child);
    }
    st.sized = now;
    st.schedule();
  });

  const heightOf = (i: number) => s.heights[i] ?? Math.max(16, Math.round(pieces[i].length * perChar));
  const boxes: ReactNode[] = [];
  for (let g = 0; g * GROUP < pieces.length; g++) {
    const from = g * GROUP;
    const to = Math.min(pieces.length, from + GROUP);
    let open = false;
    for (let i = from; i < to && !open; i++) open = drawn.has(i);
    if (!open) {
      let height = 0;
      for (let i = from; i < to; i++) height += s.shown[i] = heightOf(i);
      boxes.push(<div key={"g" + g} className="md-run" data-group={g} style={{ height }} />);
      continue;
    }
    for (let i = from; i < to; i++) {
      const on = drawn.has(i);
      const height = on ? 0 : heightOf(i);
      if (!on) s.shown[i] = height;
      boxes.push(<Slot key={i} index={i} text={pieces[i]} drawn={on} height={height} draw={draw} />);
    }
  }
  return (
    <div className={className} ref={box} data-pieces={pieces.length} style={{ position: "relative" }}>
      {boxes}
    </div>
  );
}
