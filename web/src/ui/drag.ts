// Pointer drags: tabs moved between groups, and the dividers that resize
// splits and the sidebar.
import { createStore } from "zustand/vanilla";
import type { Zone } from "../state/layout";
import { barIndex, dropZone } from "../state/layout";
import type { Workspace } from "../state/workspace";

export interface DropTarget {
  groupId: string;
  zone: Zone;
  index?: number;
}

export interface TabDrag {
  key: string;
  title: string;
  x: number;
  y: number;
  target: DropTarget | null;
}

export const dragStore = createStore<{ drag: TabDrag | null }>(() => ({ drag: null }));

export const DRAG_THRESHOLD_PX = 5;

/** The drop target under the pointer: a tab bar, a group's content area, or nothing. */
export function dropTargetAt(x: number, y: number): DropTarget | null {
  const el = document.elementFromPoint(x, y);
  if (!el) return null;
  const bar = el.closest<HTMLElement>("[data-bar-group]");
  if (bar) {
    const middles = [...bar.querySelectorAll<HTMLElement>("[data-tab-key]")].map((t) => {
      const r = t.getBoundingClientRect();
      return r.left + r.width / 2;
    });
    return { groupId: bar.dataset.barGroup!, zone: "center", index: barIndex(x, middles) };
  }
  const content = el.closest<HTMLElement>("[data-content-group]");
  if (content) {
    const r = content.getBoundingClientRect();
    const group = (content.closest(".group") ?? content).getBoundingClientRect();
    const zone = dropZone((x - r.left) / r.width, (y - r.top) / r.height, group);
    return { groupId: content.dataset.contentGroup!, zone };
  }
  return null;
}

/** Starts watching a press on a tab; it becomes a drag once the pointer has moved 5 pixels. */
export function pressTab(e: React.PointerEvent, ws: Workspace, key: string, title: string): void {
  if (e.button !== 0) return;
  const sx = e.clientX;
  const sy = e.clientY;
  let dragging = false;
  const end = () => {
    window.removeEventListener("pointermove", onMove, true);
    window.removeEventListener("pointerup", onUp, true);
    window.removeEventListener("keydown", onKey, true);
    document.body.classList.remove("dragging-tab");
    dragStore.setState({ drag: null });
  };
  const onMove = (ev: PointerEvent) => {
    if (!dragging) {
      if (Math.hypot(ev.clientX - sx, ev.clientY - sy) < DRAG_THRESHOLD_PX) return;
      dragging = true;
      document.body.classList.add("dragging-tab");
    }
    dragStore.setState({ drag: { key, title, x: ev.clientX, y: ev.clientY, target: dropTargetAt(ev.clientX, ev.clientY) } });
  };
  const onUp = () => {
    const target = dragStore.getState().drag?.target ?? null;
    const wasDragging = dragging;
    end();
    if (wasDragging && target) ws.getState().moveSession(key, target.groupId, target.zone, target.index);
  };
  const onKey = (ev: KeyboardEvent) => {
    if (ev.key !== "Escape" || !dragging) return;
    ev.preventDefault();
    ev.stopPropagation();
    end();
  };
  window.addEventListener("pointermove", onMove, true);
  window.addEventListener("pointerup", onUp, true);
  window.addEventListener("keydown", onKey, true);
}

/**
 * Follows a divider drag from a primary-button press: the pointer is captured,
 * the page shows the resize cursor, `onMove` gets the travel since the press.
 */
export function pressDivider(
  e: React.PointerEvent<HTMLElement>,
  axis: "x" | "y",
  onMove: (travel: number) => void,
  onEnd?: (travel: number) => void,
): void {
  if (e.button !== 0) return;
  e.preventDefault();
  const el = e.currentTarget;
  const pointer = e.pointerId;
  const start = axis === "x" ? e.clientX : e.clientY;
  let travel = 0;
  el.setPointerCapture?.(pointer);
  el.classList.add("dragging");
  document.body.classList.add(axis === "x" ? "resizing-x" : "resizing-y");
  const move = (ev: PointerEvent) => {
    travel = (axis === "x" ? ev.clientX : ev.clientY) - start;
    onMove(travel);
  };
  const up = () => {
    el.removeEventListener("pointermove", move);
    el.removeEventListener("pointerup", up);
    el.removeEventListener("pointercancel", up);
    el.classList.remove("dragging");
    document.body.classList.remove("resizing-x", "resizing-y");
    if (el.hasPointerCapture?.(pointer)) el.releasePointerCapture(pointer);
    onEnd?.(travel);
  };
  el.addEventListener("pointermove", move);
  el.addEventListener("pointerup", up);
  el.addEventListener("pointercancel", up);
}

export const RESIZE_TIP = "Arrastra para cambiar el tamaño · doble clic para restablecer";
