// Skills in the chats: the section for the agent, slash commands, the
// machine's skills folder and the import after each turn, as the chat engine
// asks for them; and the visible skills of the composer's "/" list.
import { useEffect, useMemo } from "react";
import { useStore } from "zustand";
import type { Remote } from "../../lib/commands";
import type { SkillEntry, SkillsHook } from "../chat/services";
import { toSkill } from "./display";
import { looksLikeCommand, parseSkillCommand, skillCommandFromText, skillRequestText, visibleSkills } from "./requests";
import type { Skills } from "./skills";

/** The engine's questions answered from one skills instance. */
export function skillsHookFor(skills: Skills): SkillsHook {
  const prepared = (text: string, cwd: string, remote: Remote | null) => {
    const found = parseSkillCommand(text, skills.skills());
    if (!found) return null;
    return () => skills.installSkill(found.skill.id, cwd, remote).then((folder) => skillRequestText(found.skill, folder, found.request));
  };
  return {
    section: (cwd, remote, connected) => skills.skillsSection(cwd, remote, connected),
    root: (remote) => skills.skillsRoot(remote),
    folders: (remote) => skills.installedSkillFolders(remote),
    command(text, cwd, remote) {
      const now = prepared(text, cwd, remote);
      if (now) return { prepare: now };
      if (skills.skills().length || !looksLikeCommand(text)) return null;
      // Before the catalog is known: load it, then decide; no skill means the text goes as typed.
      return {
        prepare: async () => {
          await skills.ensureLoaded().catch(() => {});
          const later = prepared(text, cwd, remote);
          return later ? later() : text;
        },
      };
    },
    commandFromText: (text) =>
      skillCommandFromText(text, skills.skills(), (id) => toSkill({ id, description: "", builtin: false, hidden: false })),
    async importAfterTurn(cwd, remote) {
      const { imported, rejected } = await skills.importSkills(cwd, remote);
      const listed = skills.skills();
      return {
        imported: imported.map((id) => {
          const command = listed.find((s) => s.id === id)?.command;
          return command === undefined ? { id } : { id, command };
        }),
        rejected,
      };
    },
  };
}

/** The visible skills for the "/" list; loads the catalog when it is still empty. */
export function useSkillEntries(skills: Skills): SkillEntry[] {
  const list = useStore(skills.store, (s) => s.skills);
  useEffect(() => {
    if (!skills.skills().length) skills.loadSkills().catch(() => {});
  }, [skills]);
  return useMemo(
    () => visibleSkills(list).map((s) => ({ command: s.command, aliases: s.aliases, name: s.name, description: s.description, builtin: s.builtin })),
    [list],
  );
}
