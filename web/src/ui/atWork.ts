// Whether a person is at the window: it has the keyboard focus and was given
// input (a key, a click, the pointer or the wheel) within the last
// REST_AFTER_MS. Motion that only decorates the window holds still otherwise,
// so that a window nobody looks after draws nothing.
import { useSyncExternalStore } from "react";

export const REST_AFTER_MS = 30_000;

const INPUT_EVENTS = ["keydown", "pointerdown", "pointermove", "wheel"] as const;

export interface AtWorkClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: AtWorkClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/**
 * Watches `target` (the window) and calls `onChange` each time a person
 * comes to it or leaves it. It starts at work. One timer at most is pending,
 * set to the moment the last input grows REST_AFTER_MS old; input itself only
 * notes its time. Returns the function that stops watching.
 */
export function watchAtWork(target: EventTarget, onChange: (atWork: boolean) => void, clock: AtWorkClock = realClock): () => void {
  let atWork = true;
  let last = clock.now();
  let timer: unknown;
  const set = (next: boolean) => {
    if (next === atWork) return;
    atWork = next;
    onChange(next);
  };
  const check = () => {
    timer = undefined;
    const idle = clock.now() - last;
    if (idle >= REST_AFTER_MS) set(false);
    else timer = clock.setTimeout(check, REST_AFTER_MS - idle);
  };
  const arm = () => {
    if (timer === undefined) timer = clock.setTimeout(check, REST_AFTER_MS);
  };
  const input = () => {
    last = clock.now();
    set(true);
    arm();
  };
  const focus = (e: Event) => {
    if (e.target === target) input();
  };
  const blur = (e: Event) => {
    if (e.target !== target) return;
    clock.clearTimeout(timer);
    timer = undefined;
    set(false);
  };
  const options = { capture: true, passive: true };
  for (const name of INPUT_EVENTS) target.addEventListener(name, input, options);
  target.addEventListener("focus", focus);
  target.addEventListener("blur", blur);
  arm();
  return () => {
    clock.clearTimeout(timer);
    for (const name of INPUT_EVENTS) target.removeEventListener(name, input, options);
    target.removeEventListener("focus", focus);
    target.removeEventListener("blur", blur);
  };
}

// The page's one watcher, started with its first reader and stopped with its last.
let state = true;
const readers = new Set<() => void>();
let stop: (() => void) | undefined;

function subscribe(onChange: () => void): () => void {
  readers.add(onChange);
  if (!stop && typeof window !== "undefined") {
    stop = watchAtWork(window, (next) => {
      state = next;
      for (const r of [...readers]) r();
    });
  }
  return () => {
    readers.delete(onChange);
    if (readers.size === 0 && stop) {
      stop();
      stop = undefined;
      state = true;
    }
  };
}

/** Whether a person is at the window now (see watchAtWork), and a notice each time that changes. */
export const atWork = { now: (): boolean => state, subscribe };

/** Whether a person is at the window now (see watchAtWork). */
export function useAtWork(): boolean {
  return useSyncExternalStore(subscribe, () => state, () => true);
}
