// Bringing an element that changed into sight within the scrolling view that
// holds it, as little as needed.

interface Span {
  top: number;
  bottom: number;
}

/**
 * How far the view must scroll (positive: down) for `el` to lie within
 * `view`: its bottom in sight, unless that would put its top out of sight
 * (a card taller than the view shows its top).
 */
export function revealDelta(view: Span, el: Span): number {
  if (el.top < view.top) return el.top - view.top;
  if (el.bottom <= view.bottom) return 0;
  return Math.min(el.bottom - view.bottom, el.top - view.top);
}

/** The nearest ancestor that scrolls vertically. */
function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if ((y === "auto" || y === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

/** Scrolls the view that holds `el` so that `el` is in sight. */
export function revealInView(el: HTMLElement): void {
  const view = scrollerOf(el);
  if (!view) return;
  const delta = revealDelta(view.getBoundingClientRect(), el.getBoundingClientRect());
  if (delta) view.scrollTop += delta;
}
