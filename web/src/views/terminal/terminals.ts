// The page-wide table of terminal views, kept from the first showing of a
// tab until its session is removed, with the last output time and the last
// title of each terminal. Holds no widget code: the views register here.
import type { Workspace } from "../../state/workspace";
import { effectiveTheme } from "../../state/workspace";
import type { Theme } from "../../state/records";

/** What the table needs of a view. */
export interface TerminalHandle {
  readonly key: string;
  /** The terminal id, or null before `pty_spawn` answers and after the end. */
  ptyId(): number | null;
  /** The process ended: the end line is written and the id dropped. */
  ended(): void;
  applyLook(fontSize: number, theme: Theme): void;
  dispose(): void;
}

export const views = new Map<string, TerminalHandle>();
/** Terminal id → time of the last output chunk. */
export const lastOutputAt = new Map<number, number>();
/** Terminal id → the last title its program set. */
export const terminalTitles = new Map<number, string>();

export function forgetTerminal(id: number): void {
  lastOutputAt.delete(id);
  terminalTitles.delete(id);
}

/**
 * Ends that came before any view knew their id: a program that ends at once may end before the
 * page has `pty_spawn`'s answer. Ids are never given twice; the oldest are let go past a bound.
 */
const endedUnclaimed = new Set<number>();
const UNCLAIMED_KEPT = 256;

/** `pty-exit` for id N: every view of N shows the end and drops its id. */
export function terminalEnded(id: number): void {
  let seen = false;
  for (const v of views.values()) {
    if (v.ptyId() !== id) continue;
    v.ended();
    seen = true;
  }
  if (!seen) {
    endedUnclaimed.add(id);
    if (endedUnclaimed.size > UNCLAIMED_KEPT) endedUnclaimed.delete(endedUnclaimed.values().next().value as number);
  }
  forgetTerminal(id);
}

/** Whether terminal `id` already ended before its view took the id (told once). */
export function endedBeforeClaimed(id: number): boolean {
  return endedUnclaimed.delete(id);
}

/** Disposes the views of removed sessions and gives every view the current look. */
export function installTerminals(ws: Workspace): () => void {
  return ws.subscribe((s, prev) => {
    if (s.sessions !== prev.sessions) {
      const live = new Set(s.sessions.map((x) => x.key));
      for (const [key, v] of [...views]) {
        if (!live.has(key)) {
          views.delete(key);
          v.dispose();
        }
      }
    }
    if (s.settings !== prev.settings || s.systemTheme !== prev.systemTheme) {
      const theme = effectiveTheme(s);
      for (const v of views.values()) v.applyLook(s.settings.fontSize, theme);
    }
  });
}
