// The terminal tab kind.
import { lazy } from "react";
import type { TabKind } from "../../state/tabs";

export const terminalTab: TabKind = {
  kind: "terminal",
  title: (project) => project?.name ?? "",
  closeLabel: "Cerrar terminal",
  // A terminal whose program has ended is not brought back.
  save: (session) => (session.exited ? null : {}),
  restore: () => ({}),
  view: lazy(() => import("./TerminalView")),
};
