// Every kind of tab, one descriptor each. The panes draw tabs from it and the
// workspace saves and restores them through it.
import type { SessionKind } from "../state/records";
import { brainTab } from "./brain/tab";
import { chatTab } from "./chat/tab";
import { terminalTab } from "./terminal/tab";
import type { TabKind } from "./types";

export const tabKinds: Record<SessionKind, TabKind> = {
  terminal: terminalTab,
  chat: chatTab,
  brain: brainTab,
};

export function isTabKind(v: unknown): v is SessionKind {
  return typeof v === "string" && Object.prototype.hasOwnProperty.call(tabKinds, v);
}
