// The window's keyboard shortcuts: Ctrl+Shift stands for the command key,
// plain Ctrl stays with the terminal. Read before any view sees the key.
import type { Workspace } from "../state/workspace";
import { kindInActiveProject } from "../state/workspace";
import { groupsOf } from "../state/layout";
import type { SessionKind } from "../state/records";
import { modalOpen } from "../ui/modal";

export type Shortcut =
  | { action: "chatRight" }
  | { action: "newTab" }
  | { action: "splitRight" }
  | { action: "close" }
  | { action: "tab"; index: number };

interface KeyLike {
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/** The shortcut a key press stands for, or null for keys left to the views. */
export function shortcutFor(e: KeyLike): Shortcut | null {
  if (!e.ctrlKey || !e.shiftKey || e.altKey || e.metaKey) return null;
  switch (e.code) {
    case "KeyL":
      return { action: "chatRight" };
    case "KeyT":
      return { action: "newTab" };
    case "Backslash":
      return { action: "splitRight" };
    case "KeyW":
      return { action: "close" };
  }
  const digit = /^Digit([1-9])$/.exec(e.code);
  return digit ? { action: "tab", index: Number(digit[1]) - 1 } : null;
}

/**
 * The tooltips of a tab bar's buttons while a tab of `activeKind` is shown.
 * "+" and the split button open a terminal; Ctrl+Shift+T and Ctrl+Shift+\
 * open a tab of the shown kind, so a button names its key only where the key
 * does what the button does.
 */
export function barButtonTitles(project: string, activeKind: SessionKind): { terminal: string; chat: string; split: string } {
  const sameKey = kindInActiveProject(undefined, activeKind) === "terminal";
  return {
    terminal: `Otra terminal en ${project}` + (sameKey ? " (Ctrl+Shift+T)" : ""),
    chat: `Chat con Claude en ${project}, a la derecha (Ctrl+Shift+L)`,
    split: `Dividir: terminal de ${project} a la derecha` + (sameKey ? " (Ctrl+Shift+\\)" : ""),
  };
}

export function runShortcut(ws: Workspace, sc: Shortcut): void {
  const s = ws.getState();
  switch (sc.action) {
    case "chatRight":
      s.openInActiveProject({ kind: "chat", split: "right" });
      break;
    case "newTab":
      s.openInActiveProject();
      break;
    case "splitRight":
      s.openInActiveProject({ split: "right" });
      break;
    case "close":
      if (s.activeKey) s.closeSession(s.activeKey);
      break;
    case "tab": {
      const group = groupsOf(s.layout).find((g) => g.id === s.activeGroupId);
      const key = group?.keys[sc.index];
      if (key) s.setActive(key);
      break;
    }
  }
}

export function installShortcuts(ws: Workspace): () => void {
  const onKey = (e: KeyboardEvent) => {
    const sc = shortcutFor(e);
    if (!sc) return;
    e.preventDefault();
    e.stopPropagation();
    e.stopImmediatePropagation();
    // The workspace behind an open dialog takes no commands.
    if (modalOpen()) return;
    if (e.repeat && sc.action === "close") return;
    runShortcut(ws, sc);
  };
  window.addEventListener("keydown", onKey, true);
  return () => window.removeEventListener("keydown", onKey, true);
}
