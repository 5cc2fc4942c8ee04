// The window's keyboard shortcuts: Ctrl+Shift stands for the command key,
// plain Ctrl stays with the terminal. Read before any view sees the key.
// The keys of the tab kinds' own buttons come with the kinds (app/tabs.ts).
import type { ComponentType } from "react";
import type { Workspace } from "../state/workspace";
import { groupsOf, type Edge } from "../state/layout";
import type { SessionKind } from "../state/records";
import { defaultKind, kindBeside, type TabKinds } from "../state/tabs";
import { modalOpen } from "../ui/modal";
import { tabKinds } from "./tabs";

export type Shortcut =
  | { action: "open"; kind: SessionKind }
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
export function shortcutFor(e: KeyLike, kinds: TabKinds = tabKinds): Shortcut | null {
  if (!e.ctrlKey || !e.shiftKey || e.altKey || e.metaKey) return null;
  switch (e.code) {
    case "KeyT":
      return { action: "newTab" };
    case "Backslash":
      return { action: "splitRight" };
    case "KeyW":
      return { action: "close" };
  }
  const own = Object.values(kinds).find((k) => k.button?.key === e.code);
  if (own) return { action: "open", kind: own.kind };
  const digit = /^Digit([1-9])$/.exec(e.code);
  return digit ? { action: "tab", index: Number(digit[1]) - 1 } : null;
}

/** A kind's own button in a tab bar. */
export interface KindButton {
  kind: SessionKind;
  title: string;
  split?: Edge;
  Icon?: ComponentType<{ size?: number; stroke?: number }>;
}

/** The key a KeyboardEvent code stands for, as a tooltip names it ("KeyL" is "L"). */
const keyName = (code: string) => code.replace(/^(Key|Digit)/, "");

/**
 * The tooltips of a tab bar's buttons while a tab of `activeKind` is shown:
 * "+" and the split button, which open the default kind, and each kind's own
 * button. Ctrl+Shift+T and Ctrl+Shift+\ open a tab of the shown kind, so "+"
 * and the split button name their key only where the key does what they do.
 */
export function barButtons(project: string, activeKind: SessionKind, kinds: TabKinds = tabKinds): { add: string; split: string; own: KindButton[] } {
  const main = defaultKind(kinds);
  const sameKey = kindBeside(kinds, activeKind) === main;
  const titles = kinds[main].default;
  const own: KindButton[] = [];
  for (const k of Object.values(kinds)) {
    if (!k.button) continue;
    const key = k.button.key ? ` (Ctrl+Shift+${keyName(k.button.key)})` : "";
    own.push({ kind: k.kind, title: k.button.title(project) + key, split: k.button.split, Icon: k.icon?.Icon });
  }
  return {
    add: (titles?.add(project) ?? "") + (sameKey ? " (Ctrl+Shift+T)" : ""),
    split: (titles?.split(project) ?? "") + (sameKey ? " (Ctrl+Shift+\\)" : ""),
    own,
  };
}

export function runShortcut(ws: Workspace, sc: Shortcut): void {
  const s = ws.getState();
  switch (sc.action) {
    case "open":
      s.openInActiveProject({ kind: sc.kind, split: tabKinds[sc.kind].button?.split });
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
