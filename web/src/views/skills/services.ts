// What the skills module offers the rest of the page: the one skills instance.
import type { Skills } from "./skills";

declare module "../../ui/services" {
  interface Services {
    /** The skills of the catalog and the machines they are installed on. */
    skills: Skills;
  }
}
