// What the projects pane offers the rest of the page: whether each project's folder is still there.
import type { ComponentType } from "react";
import type { Session } from "../../state/records";
import type { FolderPresence } from "./presence";

declare module "../../ui/services" {
  interface Services {
    /** The projects whose folder no longer exists, a look at one project's folder, and the line a tab shows for it. */
    folders: FolderPresence & { Notice: ComponentType<{ session: Session }> };
  }
}
