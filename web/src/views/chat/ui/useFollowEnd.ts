// Keeping a scrolled view at its end while the person has not scrolled away:
// the jump to the end, the growth and shrinking that keep it there, and the
// person's own moves (wheel, touch, scrolling keys, the scroll bar, a drag),
// which alone leave it.
import { useCallback, useEffect, useRef, type KeyboardEvent, type PointerEvent, type RefObject } from "react";

export const FOLLOW_PX = 80;
/** How long after the person's own wheel, touch, key or drag a scroll away from the end counts as theirs. */
const INTENT_MS = 1000;
/** How far a pressed pointer must move to be a drag (a selection that scrolls), not a click. */
const DRAG_PX = 4;
/** The keys that scroll the view. */
const SCROLL_KEYS = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);

export interface FollowEnd {
  /** The scrolled element; its first child is the column that grows. */
  ref: RefObject<HTMLDivElement | null>;
  /** Goes to the end while following; the caller runs it as its content changes. */
  toEnd: () => void;
  handlers: {
    onScroll: () => void;
    onWheel: () => void;
    onTouchMove: () => void;
    onKeyDown: (e: KeyboardEvent) => void;
    onPointerDown: (e: PointerEvent) => void;
    onPointerMove: (e: PointerEvent) => void;
  };
}

/** `follow` is shared with the caller, who sets it again when the end should be followed anew. */
export function useFollowEnd(follow: { current: boolean }): FollowEnd {
  const scroller = useRef<HTMLDivElement>(null);
  const toEnd = useCallback(() => {
    const el = scroller.current;
    if (!el || !follow.current) return;
    el.scrollTop = el.scrollHeight;
  }, [follow]);
  // A card or reply that grows after its first frame, or a view that shrinks, keeps the end in sight.
  useEffect(() => {
    const el = scroller.current;
    const column = el?.firstElementChild;
    if (!el || !column || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(toEnd);
    observer.observe(column);
    observer.observe(el);
    return () => observer.disconnect();
  }, [toEnd]);

  // When the person last moved the view. Only that leaves the end: a scroll the view or the
  // layout caused (our own jump to the end arriving after the content grew again, a clamp when
  // it shrank, the engine bringing a focused control into sight) never does, however late a busy
  // machine delivers it, and while following the view goes back to the end. A click or a key on
  // a card's control is no scroll: a card answered with a click or Enter leaves the next one
  // followed.
  const touched = useRef(Number.NEGATIVE_INFINITY);
  const pressed = useRef<{ x: number; y: number } | null>(null);
  const onIntent = () => {
    touched.current = performance.now();
  };
  const onPointerDown = (e: PointerEvent) => {
    pressed.current = { x: e.clientX, y: e.clientY };
    // On the view itself, not on what it holds: its scroll bar.
    if (e.target === e.currentTarget) onIntent();
  };
  const onPointerMove = (e: PointerEvent) => {
    const from = pressed.current;
    if (e.buttons && from && Math.abs(e.clientX - from.x) + Math.abs(e.clientY - from.y) > DRAG_PX) onIntent();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (!SCROLL_KEYS.has(e.key)) return;
    // A field keeps its keys; Space presses a button.
    const el = e.target instanceof HTMLElement ? e.target : null;
    if (el?.closest(e.key === " " ? "input, textarea, select, [contenteditable], button" : "input, textarea, select, [contenteditable]")) return;
    onIntent();
  };
  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const near = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_PX;
    if (near) follow.current = true;
    else if (performance.now() - touched.current < INTENT_MS) follow.current = false;
    else toEnd();
  };

  return { ref: scroller, toEnd, handlers: { onScroll, onWheel: onIntent, onTouchMove: onIntent, onKeyDown, onPointerDown, onPointerMove } };
}
