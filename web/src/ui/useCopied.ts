// Copying to the clipboard with a short "copied" state.
import { useCallback, useEffect, useRef, useState } from "react";

export const COPIED_MS = 1500;

export function useCopied(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = useCallback((text: string) => {
    const done = () => {
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    };
    const clip = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
    // A refused write shows nothing: "copied" only when the text is on the clipboard.
    if (clip) clip.writeText(text).then(done, () => {});
  }, []);
  return [copied, copy];
}
