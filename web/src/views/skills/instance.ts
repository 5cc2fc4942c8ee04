// The page's one skills instance, over the core's skill commands.
import { skillDelete, skillInstall, skillsCatalog, skillsImport } from "../../lib/commands";
import { Skills } from "./skills";

export const skills = new Skills({
  catalog: skillsCatalog,
  install: (cwd, id, remote) => skillInstall(cwd, id, remote),
  importSkills: (cwd, remote) => skillsImport(cwd, remote),
  remove: skillDelete,
});
