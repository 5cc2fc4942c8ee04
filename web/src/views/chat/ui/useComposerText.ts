// The composer's text: what is typed, the area that grows to fit it, a text a
// suggestion puts in and the focus the tab hands it.
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from "react";

const MIN_HEIGHT = 36;
const MAX_HEIGHT = 180;

export interface ComposerText {
  value: string;
  /** Counts the changes of the text: a choice made over it (a completion row, a dismissal) holds until the next. */
  edits: number;
  change: (next: string) => void;
}

export function useComposerText(
  textareaRef: RefObject<HTMLTextAreaElement | null>,
  {
    seed,
    focusTick,
    onTextFlag,
  }: {
    /** A text put in by a suggestion, with a counter so the same text can come twice. */
    seed: { text: string; n: number } | undefined;
    /** Changes whenever the text should take the focus. */
    focusTick: number;
    onTextFlag: (holdsText: boolean) => void;
  },
): ComposerText {
  const [value, setValue] = useState("");
  const [edits, setEdits] = useState(0);
  useGrowingArea(textareaRef, value);

  const change = (next: string) => {
    setValue(next);
    setEdits((n) => n + 1);
    onTextFlag(next.length > 0);
  };

  useEffect(() => {
    if (!seed) return;
    change(seed.text);
    requestAnimationFrame(() => {
      const ta = textareaRef.current;
      if (!ta) return;
      ta.focus();
      ta.setSelectionRange(seed.text.length, seed.text.length);
    });
    // Only when a new seed arrives.
  }, [seed?.n]);

  useEffect(() => {
    if (focusTick) textareaRef.current?.focus({ preventScroll: true });
  }, [focusTick, textareaRef]);

  return { value, edits, change };
}

/** The area fits its text, and while empty its placeholder, however the group's width wraps them. */
function useGrowingArea(textareaRef: RefObject<HTMLTextAreaElement | null>, value: string): void {
  const grow = useCallback(() => {
    const ta = textareaRef.current;
    if (!ta) return;
    ta.style.height = "auto";
    let needed = ta.scrollHeight;
    if (ta.value === "" && ta.placeholder) {
      ta.value = ta.placeholder;
      needed = ta.scrollHeight;
      ta.value = "";
    }
    ta.style.height = Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, needed)) + "px";
  }, [textareaRef]);
  useLayoutEffect(grow, [value, grow]);
  useEffect(() => {
    const ta = textareaRef.current;
    if (!ta) return;
    let width = ta.clientWidth;
    const watch = new ResizeObserver(() => {
      if (ta.clientWidth === width) return;
      width = ta.clientWidth;
      grow();
    });
    watch.observe(ta);
    return () => watch.disconnect();
  }, [textareaRef, grow]);
}
