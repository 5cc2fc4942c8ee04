// The page's skills, over the core's commands, plugged into the chats: the
// skills section, slash commands, the skills folder and the import after a turn.
import { useEffect, useMemo } from "react";
import { useStore } from "zustand";
import { skillDelete, skillInstall, skillsCatalog, skillsImport } from "../../lib/commands";
import { setSkillsHook } from "../chat/engine/skills-hook";
import { parseSkillCommand, skillCommandFromText, skillRequestText } from "./rules";
import { createSkills } from "./store";

export const skills = createSkills({
  catalog: () => skillsCatalog(),
  install: (cwd, id, remote) => skillInstall(cwd, id, remote),
  importFrom: (cwd, remote) => skillsImport(cwd, remote),
  remove: (id) => skillDelete(id),
  wait: (ms) => new Promise((ok) => setTimeout(ok, ms)),
});

/** Plugs the skills into the chats; called once before the page is drawn. */
export function provideSkills(): void {
  setSkillsHook({
    section: (cwd, remote) => skills.skillsSection(cwd, remote),
    root: (remote) => skills.skillsRoot(remote),
    command(text, cwd, remote) {
      const found = parseSkillCommand(text, skills.store.getState().skills);
      if (!found) return null;
      return {
        prepare: () => skills.installSkill(found.skill.id, cwd, remote).then((folder) => skillRequestText(found.skill, folder, found.request)),
      };
    },
    commandFromText: (text) => skillCommandFromText(text, skills.store.getState().skills),
    importAfterTurn: (cwd, remote) => skills.importSkills(cwd, remote),
  });
}

/** The visible skills for the "/" completion; loads the catalog when it is still empty. */
export function useVisibleSkills() {
  const list = useStore(skills.store, (s) => s.skills);
  useEffect(() => {
    if (!skills.store.getState().skills.length) skills.loadSkills().catch(() => {});
  }, []);
  return useMemo(
    () => list.filter((s) => !s.hidden).map((s) => ({ command: s.command, aliases: s.aliases, name: s.name, description: s.description, builtin: s.builtin })),
    [list],
  );
}
