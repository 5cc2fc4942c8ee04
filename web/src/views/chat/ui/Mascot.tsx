// The mascot: a round figure with two eyes, in four moods. Idle, its eyes
// glance around; under the composer it walks along a track. While nobody is
// at the window (no focus, or no input for a while) it stands still where it
// is, and goes on at the next input.
import { type RefObject, useEffect, useRef, useState } from "react";
import { useAtWork } from "../../../ui/atWork";
import { T } from "../texts";

export type Mood = "idle" | "listening" | "thinking" | "happy";

const GLANCES: [number, number][] = [[0, 0], [-6, 0], [6, 1], [-4, -4], [5, -3], [0, 0]];
const LOOK: Record<Exclude<Mood, "idle">, [number, number]> = { listening: [0, 6], thinking: [6, -6], happy: [0, -1] };
export const GLANCE_MS = 2400;
export const HAPPY_MS = 1400;

export function prefersReducedMotion(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * Whether the element is on screen: false while its tab is hidden, while it
 * is scrolled out of view and while the window is hidden or minimised.
 */
function useOnScreen(ref: RefObject<HTMLElement | null>): boolean {
  const [pageShown, setPageShown] = useState(() => typeof document === "undefined" || document.visibilityState !== "hidden");
  const [inView, setInView] = useState(true);
  useEffect(() => {
    const update = () => setPageShown(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", update);
    const el = ref.current;
    const seen = el && typeof IntersectionObserver === "function" ? new IntersectionObserver((e) => setInView(e[e.length - 1].isIntersecting)) : null;
    if (el) seen?.observe(el);
    return () => {
      document.removeEventListener("visibilitychange", update);
      seen?.disconnect();
    };
  }, [ref]);
  return pageShown && inView;
}

export function Mascot({ mood, size = 96, facing = 1 }: { mood: Mood; size?: number; facing?: 1 | -1 }) {
  const [happy, setHappy] = useState(false);
  const [glance, setGlance] = useState(0);
  const shown: Mood = happy ? "happy" : mood;
  const self = useRef<HTMLButtonElement>(null);
  const onScreen = useOnScreen(self);
  const atWork = useAtWork();
  useEffect(() => {
    if (shown !== "idle" || !onScreen || !atWork || prefersReducedMotion()) return;
    const t = setInterval(() => setGlance((g) => (g + 1) % GLANCES.length), GLANCE_MS);
    return () => clearInterval(t);
  }, [shown, onScreen, atWork]);
  useEffect(() => {
    if (!happy) return;
    const t = setTimeout(() => setHappy(false), HAPPY_MS);
    return () => clearTimeout(t);
  }, [happy]);
  const s = size / 96;
  const [dx, dy] = shown === "idle" ? GLANCES[glance] : LOOK[shown];
  return (
    <button
      ref={self}
      type="button"
      className={"mascot mood-" + shown + (atWork ? "" : " at-rest")}
      style={{ ["--s" as string]: String(s), ["--eye-x" as string]: `${dx * s * facing}px`, ["--eye-y" as string]: `${dy * s}px` }}
      aria-label={T.mascotLabel(T.moods[shown])}
      data-mood={shown}
      onClick={() => setHappy(true)}
    >
      <span className="mascot-figure">
        <span className="mascot-halo" />
        <span className="mascot-body">
          <span className="mascot-shine" />
          <span className="mascot-eyes">
            <span className="mascot-eye" />
            <span className="mascot-eye" />
          </span>
          <span className="mascot-cheek left" />
          <span className="mascot-cheek right" />
        </span>
      </span>
      <span className="mascot-ground" />
    </button>
  );
}

/** Next walk of the mascot along a track: where to, how long, and the pause after it. */
export function nextWalk(at: number, width: number, random: () => number = Math.random): { to: number; ms: number; pause: number } {
  const min = 0.12 * width;
  let to = at;
  for (let i = 0; i < 20 && Math.abs(to - at) < min; i++) to = random() * width;
  if (Math.abs(to - at) < min) to = at + min <= width ? at + min : Math.max(0, at - min);
  const speed = 30 + random() * 40;
  const pause = random() < 0.3 ? 2500 + random() * 3500 : 300 + random() * 900;
  return { to, ms: (Math.abs(to - at) / speed) * 1000, pause };
}

// The walker's easing, cubic-bezier(.45,0,.55,1), and how often a second its place is drawn anew.
const WALK_EASE = [0.45, 0, 0.55, 1] as const;
export const WALK_FPS = 15;

/** y of the cubic Bézier easing (0,0)-(x1,y1)-(x2,y2)-(1,1) at progress x in [0, 1]. */
export function easeAt(x: number, [x1, y1, x2, y2]: readonly [number, number, number, number]): number {
  const at = (t: number, a: number, b: number) => 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2;
    if (at(mid, x1, x2) < x) lo = mid;
    else hi = mid;
  }
  return at((lo + hi) / 2, y1, y2);
}

/**
 * The places of one walk from `from` to `to` over `ms`, WALK_FPS a second on
 * the walker's easing: keyframes that each hold until the next, so that the
 * window draws a frame per place and not sixty a second.
 */
export function walkFrames(from: number, to: number, ms: number): { offset: number; x: number }[] {
  const n = Math.max(1, Math.round((ms / 1000) * WALK_FPS));
  return Array.from({ length: n + 1 }, (_, i) => ({ offset: i / n, x: from + (to - from) * easeAt(i / n, WALK_EASE) }));
}

/** The small mascot walking under the composer. */
export function WalkingMascot({ mood }: { mood: Mood }) {
  const track = useRef<HTMLDivElement>(null);
  const walker = useRef<HTMLDivElement>(null);
  const [facing, setFacing] = useState<1 | -1>(1);
  const at = useRef(0);
  const onScreen = useOnScreen(track);
  const atWork = useAtWork();
  const moving = onScreen && atWork;
  // Off screen or at rest, it stops where it is; then it goes on from there.
  useEffect(() => {
    if (!moving || prefersReducedMotion()) return;
    let timer: ReturnType<typeof setTimeout>;
    let walk: { animation: Animation | undefined; frames: { offset: number; x: number }[] } | undefined;
    const step = () => {
      const width = Math.max(0, (track.current?.clientWidth ?? 0) - 34);
      const el = walker.current;
      if (width <= 0 || !el) {
        timer = setTimeout(step, 1000);
        return;
      }
      const next = nextWalk(at.current, width);
      setFacing(next.to >= at.current ? 1 : -1);
      const frames = walkFrames(at.current, next.to, next.ms);
      at.current = next.to;
      el.style.transform = `translateX(${next.to}px)`;
      const animation = el.animate?.(
        frames.map((f) => ({ offset: f.offset, transform: `translateX(${f.x}px)`, easing: "step-end" })),
        { duration: next.ms },
      );
      walk = { animation, frames };
      timer = setTimeout(step, next.ms + next.pause);
    };
    timer = setTimeout(step, 800);
    return () => {
      clearTimeout(timer);
      // Stopped on the way, the place it has reached becomes its place.
      const progress = walk?.animation?.effect?.getComputedTiming().progress;
      if (walk && typeof progress === "number" && walker.current) {
        const reached = walk.frames.filter((f) => f.offset <= progress).pop() ?? walk.frames[0];
        at.current = reached.x;
        walker.current.style.transform = `translateX(${reached.x}px)`;
      }
      walk?.animation?.cancel();
    };
  }, [moving]);
  return (
    <div className="mascot-track" ref={track}>
      <div className="mascot-walker" ref={walker}>
        <Mascot mood={mood} size={34} facing={facing} />
      </div>
    </div>
  );
}
