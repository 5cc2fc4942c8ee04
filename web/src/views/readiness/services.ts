// What readiness offers the rest of the page: the one readiness store.
import type { Readiness } from "./status";

declare module "../../ui/services" {
  interface Services {
    /** The agents' and the model server's readiness on each machine. */
    readiness: Readiness;
  }
}
