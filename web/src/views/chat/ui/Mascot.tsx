// The mascot: a round figure with two eyes, in four moods. Idle, its eyes
// glance around; under the composer it walks along a track.
import { useEffect, useRef, useState } from "react";
import { T } from "../texts";

export type Mood = "idle" | "listening" | "thinking" | "happy";

const GLANCES: [number, number][] = [[0, 0], [-6, 0], [6, 1], [-4, -4], [5, -3], [0, 0]];
const LOOK: Record<Exclude<Mood, "idle">, [number, number]> = { listening: [0, 6], thinking: [6, -6], happy: [0, -1] };
export const GLANCE_MS = 2400;
export const HAPPY_MS = 1400;

export function prefersReducedMotion(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/** Whether the page is shown: false while the window is hidden or minimised. */
function usePageShown(): boolean {
  const [shown, setShown] = useState(() => typeof document === "undefined" || document.visibilityState !== "hidden");
  useEffect(() => {
    const update = () => setShown(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", update);
    return () => document.removeEventListener("visibilitychange", update);
  }, []);
  return shown;
}

export function Mascot({ mood, size = 96, facing = 1 }: { mood: Mood; size?: number; facing?: 1 | -1 }) {
  const [happy, setHappy] = useState(false);
  const [glance, setGlance] = useState(0);
  const shown: Mood = happy ? "happy" : mood;
  const pageShown = usePageShown();
  useEffect(() => {
    if (shown !== "idle" || !pageShown || prefersReducedMotion()) return;
    const t = setInterval(() => setGlance((g) => (g + 1) % GLANCES.length), GLANCE_MS);
    return () => clearInterval(t);
  }, [shown, pageShown]);
  useEffect(() => {
    if (!happy) return;
    const t = setTimeout(() => setHappy(false), HAPPY_MS);
    return () => clearTimeout(t);
  }, [happy]);
  const s = size / 96;
  const [dx, dy] = shown === "idle" ? GLANCES[glance] : LOOK[shown];
  return (
    <button
      type="button"
      className={"mascot mood-" + shown}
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

/** The small mascot walking under the composer. */
export function WalkingMascot({ mood }: { mood: Mood }) {
  const track = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x: 0, ms: 0, facing: 1 as 1 | -1 });
  const at = useRef(0);
  const pageShown = usePageShown();
  // Hidden, it stops where it is; shown again, it goes on from there.
  useEffect(() => {
    if (!pageShown || prefersReducedMotion()) return;
    let timer: ReturnType<typeof setTimeout>;
    const step = () => {
      const width = Math.max(0, (track.current?.clientWidth ?? 0) - 34);
      if (width <= 0) {
        timer = setTimeout(step, 1000);
        return;
      }
      const walk = nextWalk(at.current, width);
      const facing: 1 | -1 = walk.to >= at.current ? 1 : -1;
      at.current = walk.to;
      setPos({ x: walk.to, ms: walk.ms, facing });
      timer = setTimeout(step, walk.ms + walk.pause);
    };
    timer = setTimeout(step, 800);
    return () => clearTimeout(timer);
  }, [pageShown]);
  return (
    <div className="mascot-track" ref={track}>
      <div className="mascot-walker" style={{ transform: `translateX(${pos.x}px)`, transitionDuration: `${pos.ms}ms` }}>
        <Mascot mood={mood} size={34} facing={pos.facing} />
      </div>
    </div>
  );
}
