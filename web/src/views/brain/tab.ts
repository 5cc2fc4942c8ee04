// The brain tab kind.
import { lazy } from "react";
import { BrainIcon } from "../../ui/icons";
import { BRAIN_TITLE } from "../../state/records";
import type { TabKind } from "../../state/tabs";

export const brainTab: TabKind = {
  kind: "brain",
  title: (project) => project?.name ?? BRAIN_TITLE,
  icon: { label: "Dezivaz", Icon: BrainIcon },
  closeLabel: "Cerrar cerebro",
  save: () => ({}),
  restore: () => ({}),
  view: lazy(() => import("./BrainView")),
};
