import { describe, expect, it } from "vitest";
import { revealDelta } from "./reveal";

describe("bringing an element into sight", () => {
  const view = { top: 100, bottom: 500 };
  it.each([
    ["already in sight", { top: 200, bottom: 400 }, 0],
    ["its foot under the view's end: down by as much", { top: 300, bottom: 620 }, 120],
    ["its head above the view: up by as much", { top: 60, bottom: 300 }, -40],
    ["taller than the view: its head at the top", { top: 300, bottom: 900 }, 200],
    ["exactly filling it", { top: 100, bottom: 500 }, 0],
  ])("%s", (_name, el, delta) => expect(revealDelta(view, el)).toBe(delta));
});
