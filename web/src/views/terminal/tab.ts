// The terminal tab kind: the default kind, opened by "+" and the split button.
import { lazy } from "react";
import type { TabKind } from "../../state/tabs";

declare module "../../state/records" {
  interface SessionKinds {
    terminal: true;
  }
}

export const terminalTab: TabKind = {
  kind: "terminal",
  title: (project) => project?.name ?? "",
  closeLabel: "Cerrar terminal",
  // A terminal whose program has ended is not brought back.
  save: (session) => (session.exited ? null : {}),
  restore: () => ({}),
  view: lazy(() => import("./TerminalView")),
  default: {
    add: (project) => `Otra terminal en ${project}`,
    split: (project) => `Dividir: terminal de ${project} a la derecha`,
  },
};
