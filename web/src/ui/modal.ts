// Dialogs that hold the keyboard. While one is open the workspace's shortcuts
// do nothing, the focus stays inside the topmost dialog, and Escape anywhere
// in the page is that dialog's. When the last one closes, the focus goes back
// to the field it was in before, or that asked for it meanwhile (a terminal
// that started behind the dialog), else to the active group's view.
import { useLayoutEffect, useRef, type RefObject } from "react";

interface Layer {
  el: HTMLElement;
  /** Where the focus goes back to when this dialog closes. */
  back: HTMLElement | null;
  escape: () => void;
}

const layers: Layer[] = [];

export function modalOpen(): boolean {
  return layers.length > 0;
}

const TYPING = "input:not([disabled]):not([type=checkbox]):not([type=radio]), textarea:not([disabled]), [contenteditable=true]";

function focusInside(el: HTMLElement): void {
  if (el.contains(document.activeElement)) return;
  const target = el.querySelector<HTMLElement>("[role=dialog]") ?? el;
  if (!target.hasAttribute("tabindex")) target.tabIndex = -1;
  target.focus({ preventScroll: true });
}

/** The keyboard field of the shown view of the active group takes the focus: its terminal, composer or editor first. */
export function focusActiveView(): void {
  const group = document.querySelector(".group .tabs.focused")?.closest(".group") ?? document.querySelector(".group");
  const view = group?.querySelector(":scope > .content > .tab-view:not([hidden])");
  if (!view) return;
  for (const sel of [".xterm-helper-textarea", ".composer-text:not([disabled])", ".editor-text", TYPING]) {
    const field = view.querySelector<HTMLElement>(sel);
    if (field) {
      field.focus({ preventScroll: true });
      return;
    }
  }
}

/** A field the person was typing in, still on screen. */
function typingField(el: HTMLElement | null): el is HTMLElement {
  return !!el && el.isConnected && !el.closest("[hidden]") && el.matches(TYPING);
}

function onFocusIn(e: FocusEvent): void {
  const top = layers[layers.length - 1];
  const target = e.target;
  if (!top || !(target instanceof HTMLElement) || top.el.contains(target)) return;
  // Something behind the dialog took the focus: it gets it back later, not now.
  if (!layers.some((l) => l.el.contains(target))) top.back = target;
  focusInside(top.el);
}

function onKeyDown(e: KeyboardEvent): void {
  const top = layers[layers.length - 1];
  if (!top || e.key !== "Escape" || e.defaultPrevented) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  top.escape();
}

function push(layer: Layer): void {
  if (!layers.length) {
    document.addEventListener("focusin", onFocusIn, true);
    window.addEventListener("keydown", onKeyDown, true);
  }
  layers.push(layer);
  focusInside(layer.el);
}

function pop(layer: Layer): void {
  const i = layers.indexOf(layer);
  if (i < 0) return;
  layers.splice(i, 1);
  if (i < layers.length) {
    // A dialog under another closed: the one above returns where this one would have.
    layers[i].back = layer.back;
    return;
  }
  if (layers.length) {
    focusInside(layers[layers.length - 1].el);
    return;
  }
  document.removeEventListener("focusin", onFocusIn, true);
  window.removeEventListener("keydown", onKeyDown, true);
  // A button that opened the dialog is no place to type in: the active view's field is.
  if (typingField(layer.back)) layer.back.focus({ preventScroll: true });
  else focusActiveView();
}

/**
 * Makes the element at `ref` a dialog holding the keyboard while `open` is true;
 * `onEscape` runs for an Escape pressed anywhere while it is the topmost one.
 */
export function useModal(ref: RefObject<HTMLElement | null>, open: boolean, onEscape: () => void): void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!open || !el) return;
    const active = document.activeElement;
    const layer: Layer = { el, back: active instanceof HTMLElement ? active : null, escape: () => escape.current() };
    push(layer);
    return () => pop(layer);
  }, [open, ref]);
}

/**
 * A field taken out of the page while it had the focus (a card answered, a
 * dialog's field, a closed tab) leaves the keyboard to the active group's view
 * instead of to nothing.
 */
export function installFocusReturn(root: Node = document.body): () => void {
  let last: HTMLElement | null = null;
  const onFocusIn = (e: FocusEvent) => {
    if (e.target instanceof HTMLElement) last = e.target;
  };
  const watch = new MutationObserver(() => {
    if (!last || last.isConnected) return;
    last = null;
    const now = document.activeElement;
    if ((!now || now === document.body) && !modalOpen()) focusActiveView();
  });
  document.addEventListener("focusin", onFocusIn, true);
  watch.observe(root, { childList: true, subtree: true });
  return () => {
    document.removeEventListener("focusin", onFocusIn, true);
    watch.disconnect();
  };
}
