import { describe, expect, it } from "vitest";
import { REST_AFTER_MS, watchAtWork, type AtWorkClock } from "./atWork";

/** A clock whose time only moves when told, and whose timers fire as it passes them. */
function fakeClock() {
  let now = 0;
  let next = 1;
  const timers = new Map<number, { at: number; fn: () => void }>();
  const clock: AtWorkClock = {
    now: () => now,
    setTimeout: (fn, ms) => {
      timers.set(next, { at: now + ms, fn });
      return next++;
    },
    clearTimeout: (h) => void timers.delete(h as number),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      now = due[1].at;
      due[1].fn();
    }
    now = end;
  };
  return { clock, advance, pending: () => timers.size };
}

type Step = ["wait", number] | ["event", string, "window" | "field"];

describe("whether a person is at the window", () => {
  it.each<[string, Step[], boolean[]]>([
    ["rests once nothing came for the whole time", [["wait", REST_AFTER_MS - 1], ["wait", 1]], [false]],
    ["each input starts the time again", [["wait", REST_AFTER_MS - 1000], ["event", "pointermove", "window"], ["wait", REST_AFTER_MS - 1]], []],
    ["rests 30 s after the last of several inputs", [["event", "keydown", "window"], ["wait", 5000], ["event", "wheel", "window"], ["wait", REST_AFTER_MS]], [false]],
    ["rests at once when the window loses the focus", [["wait", 10], ["event", "blur", "window"]], [false]],
    ["a field losing the focus inside the page is no leaving", [["event", "blur", "field"], ["event", "focus", "field"]], []],
    ["the focus coming back is a person at work again", [["event", "blur", "window"], ["event", "focus", "window"], ["wait", REST_AFTER_MS - 1]], [false, true]],
    ["a key after resting wakes it, and it rests again later", [["wait", REST_AFTER_MS], ["event", "keydown", "window"], ["wait", REST_AFTER_MS]], [false, true, false]],
    ["a click wakes a window whose focus came back", [["event", "blur", "window"], ["event", "pointerdown", "window"]], [false, true]],
  ])("%s", (_name, steps, changes) => {
    const { clock, advance } = fakeClock();
    const target = new EventTarget();
    const field = new EventTarget();
    const seen: boolean[] = [];
    watchAtWork(target, (v) => seen.push(v), clock);
    for (const step of steps) {
      if (step[0] === "wait") advance(step[1]);
      else if (step[2] === "window") target.dispatchEvent(new Event(step[1]));
      else {
        // An element's focus events reach the window's capturing listeners with the element as their target.
        const e = new Event(step[1]);
        Object.defineProperty(e, "target", { value: field });
        target.dispatchEvent(e);
      }
    }
    expect(seen).toEqual(changes);
  });

  it("keeps one timer at most however much input comes, and none once stopped", () => {
    const { clock, advance, pending } = fakeClock();
    const target = new EventTarget();
    const stop = watchAtWork(target, () => {}, clock);
    for (let i = 0; i < 500; i++) {
      target.dispatchEvent(new Event("pointermove"));
      advance(100);
    }
    expect(pending()).toBe(1);
    stop();
    expect(pending()).toBe(0);
    target.dispatchEvent(new Event("keydown"));
    expect(pending()).toBe(0);
  });
});
