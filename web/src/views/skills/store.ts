// The skills of the interface: the catalog, their installation on each
// machine (one install of a skill per machine at a time, shared by every
// chat that needs it), the skills section an agent gets, and the import of
// the skills that agents made, one import per machine at a time.
import { createStore } from "zustand/vanilla";
import type { ImportResult, Remote, SkillInfo } from "../../lib/commands";
import { machineKey, parentFolder, sectionText, toSkill, type Skill } from "./rules";

export interface SkillsDeps {
  catalog(): Promise<SkillInfo[]>;
  install(cwd: string, id: string, remote: Remote | null): Promise<string>;
  importFrom(cwd: string, remote: Remote | null): Promise<ImportResult>;
  remove(id: string): Promise<unknown>;
  /** Waits `ms`, for the section's time limit. */
  wait(ms: number): Promise<void>;
}

export const SECTION_WAIT_MS = 8000;

export function createSkills(deps: SkillsDeps) {
  const store = createStore<{ skills: Skill[] }>(() => ({ skills: [] }));
  const installs = new Map<string, Promise<string>>();
  const folders = new Map<string, string[]>();
  const installAll = new Map<string, Promise<Map<string, string>>>();
  const imports = new Map<string, Promise<unknown>>();
  const reported = new Set<string>();

  async function loadSkills(): Promise<Skill[]> {
    const infos = await deps.catalog();
    const skills = infos.map(toSkill);
    store.setState({ skills });
    installs.clear();
    installAll.clear();
    return skills;
  }

  async function deleteSkill(id: string): Promise<void> {
    await deps.remove(id);
    await loadSkills();
  }

  /** The installed folder of one skill on a machine; concurrent callers share one install. */
  function installSkill(id: string, cwd: string, remote: Remote | null): Promise<string> {
    const machine = machineKey(remote);
    const key = `${machine}|${id}`;
    const running = installs.get(key);
    if (running) return running;
    const attempt = deps.install(cwd, id, remote).then(
      (folder) => {
        const list = folders.get(machine) ?? [];
        if (!list.includes(folder)) list.push(folder);
        folders.set(machine, list);
        return folder;
      },
      (err) => {
        if (installs.get(key) === attempt) installs.delete(key);
        throw err;
      },
    );
    installs.set(key, attempt);
    return attempt;
  }

  /** Every skill of the store installed on a machine, one after another; a result with a failed install is not kept. */
  function installAllSkills(cwd: string, remote: Remote | null): Promise<Map<string, string>> {
    const machine = machineKey(remote);
    const running = installAll.get(machine);
    if (running) return running;
    const attempt: Promise<Map<string, string>> = (async () => {
      const skills = store.getState().skills.length ? store.getState().skills : await loadSkills();
      const out = new Map<string, string>();
      let failed = false as boolean;
      for (const s of skills) {
        try {
          out.set(s.id, await installSkill(s.id, cwd, remote));
        } catch {
          failed = true;
        }
      }
      return { out, failed };
    })().then(({ out, failed }) => {
      // The next chat tries again when any install failed.
      if (failed && installAll.get(machine) === attempt) installAll.delete(machine);
      return out;
    });
    installAll.set(machine, attempt);
    attempt.catch(() => {
      if (installAll.get(machine) === attempt) installAll.delete(machine);
    });
    return attempt;
  }

  /** The skills section for an agent on that machine; none after 8000 ms or on failure. */
  async function skillsSection(cwd: string, remote: Remote | null): Promise<string | undefined> {
    const late = Symbol("late");
    const got = await Promise.race([installAllSkills(cwd, remote).catch(() => null), deps.wait(SECTION_WAIT_MS).then(() => late)]);
    if (got === late || got === null) return undefined;
    return sectionText(store.getState().skills, got as Map<string, string>);
  }

  const installedSkillFolders = (remote: Remote | null) => [...(folders.get(machineKey(remote)) ?? [])];

  function skillsRoot(remote: Remote | null): string | undefined {
    const first = folders.get(machineKey(remote))?.[0];
    return first ? parentFolder(first) : undefined;
  }

  /** Imports the skills agents made on a machine, after the previous import there; only rejections not reported before. */
  function importSkills(cwd: string, remote: Remote | null): Promise<{ imported: { id: string; command?: string }[]; rejected: [string, string][] }> {
    const machine = machineKey(remote);
    const before = imports.get(machine) ?? Promise.resolve();
    const run = before
      .catch(() => {})
      .then(async () => {
        const result = await deps.importFrom(cwd, remote);
        const names = Array.isArray(result.imported) ? result.imported : [];
        let skills = store.getState().skills;
        if (names.length) skills = await loadSkills().catch(() => skills);
        const rejected = (Array.isArray(result.rejected) ? result.rejected : []).filter(([name, reason]) => {
          const key = `${machine}|${name}|${reason}`;
          if (reported.has(key)) return false;
          reported.add(key);
          return true;
        });
        return { imported: names.map((id) => ({ id, command: skills.find((s) => s.id === id)?.command })), rejected };
      });
    imports.set(machine, run);
    return run;
  }

  return { store, loadSkills, deleteSkill, installSkill, installAllSkills, skillsSection, installedSkillFolders, skillsRoot, importSkills };
}

export type Skills = ReturnType<typeof createSkills>;
