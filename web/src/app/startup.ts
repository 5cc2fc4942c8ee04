// What the page root starts, in order: loading the workspace, the listeners
// of application events, the background watchers and the shortcuts.
import { localChatsPrune } from "../lib/commands";
import { listen, startDragging, toggleMaximize } from "../lib/shell";
import type { Services } from "../ui/services";
import { installWatchers } from "../state/watchers";
import { installShortcuts } from "./shortcuts";
import { installFocusReturn } from "../ui/modal";
import { installAgentScan } from "../views/agents/scan";
import { installBrain } from "../views/brain/state";
import { installChatEngine } from "../views/chat/engine/listener";
import { chatStatuses } from "../views/chat/engine/statuses";
import { chatStates } from "../views/chat/engine/store";
import { installTerminals, lastOutputAt, terminalEnded, terminalTitles } from "../views/terminal/terminals";
import { watchFolders } from "../views/projects/presence";

export function startPage(services: Services): () => void {
  const { workspace: ws, conversations } = services;
  const stops: (() => void)[] = [];
  // A mark for measuring how soon the page is usable.
  const offReady = ws.subscribe((s) => {
    if (!s.ready) return;
    offReady();
    performance.mark("velto-ready");
  });
  stops.push(offReady);
  void ws.getState().init();
  stops.push(installAgentScan(ws, { chats: chatStatuses, titles: terminalTitles, lastOutput: lastOutputAt }));
  let live = true;
  listen<{ id: number; code: number | null }>("pty-exit", (e) => {
    if (!e.payload || typeof e.payload.id !== "number") return;
    terminalEnded(e.payload.id);
    ws.getState().markExited(e.payload.id);
  }).then((off) => (live ? stops.push(off) : off()));
  stops.push(installChatEngine(services));
  stops.push(installTerminals(ws));
  stops.push(installWatchers(ws, conversations, localChatsPrune));
  stops.push(installShortcuts(ws));
  stops.push(installFocusReturn());
  stops.push(installBrain(ws, chatStates));
  stops.push(installDragRegions());
  stops.push(installPageHidden());
  stops.push(
    watchFolders(ws, services.folders, (fn) => {
      window.addEventListener("focus", fn);
      return () => window.removeEventListener("focus", fn);
    }),
  );
  return () => {
    live = false;
    for (const stop of stops.reverse()) stop();
  };
}

/** Marks the document root while the window is hidden or minimised, which stands every animation still. */
function installPageHidden(): () => void {
  const mark = () => document.documentElement.toggleAttribute("data-page-hidden", document.visibilityState === "hidden");
  mark();
  document.addEventListener("visibilitychange", mark);
  return () => document.removeEventListener("visibilitychange", mark);
}

/** A press on an empty part of an element marked data-drag-region moves the window; a double click maximises it. */
function installDragRegions(): () => void {
  const onDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const el = e.target as HTMLElement | null;
    if (!el || !el.hasAttribute("data-drag-region")) return;
    if (e.detail === 2) toggleMaximize().catch(() => {});
    else startDragging().catch(() => {});
  };
  window.addEventListener("mousedown", onDown);
  return () => window.removeEventListener("mousedown", onDown);
}
