// The terminal tab kind.
import { pendingView } from "../pending/PendingView";
import type { TabKind } from "../types";

export const terminalTab: TabKind = {
  kind: "terminal",
  title: (project) => project?.name ?? "",
  closeLabel: "Cerrar terminal",
  // A terminal whose program has ended is not brought back.
  save: (session) => (session.exited ? null : {}),
  restore: () => ({}),
  view: pendingView("Terminal", "La vista de terminal llega en una próxima versión: esta pestaña todavía no abre ningún shell."),
};
