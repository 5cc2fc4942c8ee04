// The brain tab kind.
import { BrainIcon } from "../../ui/icons";
import { BRAIN_TITLE } from "../../state/records";
import { pendingView } from "../pending/PendingView";
import type { TabKind } from "../types";

export const brainTab: TabKind = {
  kind: "brain",
  title: (project) => project?.name ?? BRAIN_TITLE,
  icon: { label: "Dezivaz", Icon: BrainIcon },
  closeLabel: "Cerrar cerebro",
  save: () => ({}),
  restore: () => ({}),
  view: pendingView("Dezivaz", "La vista del cerebro llega en una próxima versión: esta pestaña todavía no lee ninguna nota."),
};
