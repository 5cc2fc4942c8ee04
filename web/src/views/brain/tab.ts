// The brain tab kind: one per project (or one without a project), opened from the sidebar.
import { lazy } from "react";
import { BrainIcon } from "../../ui/icons";
import type { TabKind } from "../../state/tabs";

declare module "../../state/records" {
  interface SessionKinds {
    brain: true;
  }
}

const BRAIN_TITLE = "Dezivaz";

export const brainTab: TabKind = {
  kind: "brain",
  title: (project) => project?.name ?? BRAIN_TITLE,
  icon: { label: "Dezivaz", Icon: BrainIcon },
  closeLabel: "Cerrar cerebro",
  save: () => ({}),
  restore: () => ({}),
  view: lazy(() => import("./BrainView")),
  once: true,
  withoutProject: true,
  sidebar: "◎ Dezivaz",
};
