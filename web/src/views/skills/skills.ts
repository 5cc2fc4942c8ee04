// The skills of the page: the catalog the core keeps, installations on each
// machine (one per skill and machine at a time, shared by every chat that
// asks), the folders they answered, the section an agent gets, and the
// import after each turn, one at a time per machine.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { ImportResult, Remote, SkillInfo } from "../../lib/commands";
import { toSkill, type Skill } from "./display";
import { machineKey, parentFolder, skillsSectionText } from "./requests";

/** The core's skill commands. */
export interface SkillsCore {
  catalog(): Promise<SkillInfo[]>;
  install(cwd: string, id: string, remote: Remote | null): Promise<string>;
  importSkills(cwd: string, remote: Remote | null): Promise<ImportResult>;
  remove(id: string): Promise<unknown>;
}

export interface SkillsState {
  /** Built-in skills first, then the store's sorted by id, as the core answers them. */
  skills: Skill[];
}

/** What an import brought: the imported names and the rejections not reported before. */
export interface ImportOutcome {
  imported: string[];
  rejected: [string, string][];
}

export interface SkillsOptions {
  /** How long a chat start waits for the installations (ms). */
  sectionWaitMs?: number;
  /** Installations of one machine's skills that run at once. */
  parallel?: number;
}

/** A cached call and whether it has ended. */
interface Held<T> {
  promise: Promise<T>;
  settled: boolean;
}

function hold<T>(promise: Promise<T>): Held<T> {
  const held: Held<T> = { promise, settled: false };
  promise.then(
    () => (held.settled = true),
    () => (held.settled = true),
  );
  return held;
}

const TIMED_OUT = Symbol("timed out");

export class Skills {
  readonly store: StoreApi<SkillsState> = createStore<SkillsState>(() => ({ skills: [] }));
  private readonly installs = new Map<string, Held<string>>();
  private readonly installAll = new Map<string, Held<Map<string, string>>>();
  private readonly folders = new Map<string, Set<string>>();
  private readonly imports = new Map<string, Promise<void>>();
  private readonly reported = new Set<string>();
  private loadsStarted = 0;
  private loadsApplied = 0;
  private firstLoad: Promise<void> | null = null;
  private readonly sectionWaitMs: number;
  private readonly parallel: number;

  constructor(
    private readonly core: SkillsCore,
    options: SkillsOptions = {},
  ) {
    this.sectionWaitMs = options.sectionWaitMs ?? 8000;
    this.parallel = Math.max(1, options.parallel ?? 4);
  }

  skills(): Skill[] {
    return this.store.getState().skills;
  }

  /** Asks the catalog again and replaces the store; the next chat start asks the core again for every skill. */
  async loadSkills(): Promise<void> {
    const n = ++this.loadsStarted;
    const list = await this.core.catalog();
    // An answer older than one already applied changes nothing.
    if (n < this.loadsApplied) return;
    this.loadsApplied = n;
    this.store.setState({ skills: (Array.isArray(list) ? list : []).filter((i) => i && typeof i.id === "string").map(toSkill) });
    // Pending installations stay, so that a skill is never installed twice at once on one machine.
    for (const [key, held] of this.installs) if (held.settled) this.installs.delete(key);
    this.installAll.clear();
  }

  /** Loads the catalog when the store is still empty; callers at the same time share the call. */
  ensureLoaded(): Promise<void> {
    if (this.skills().length) return Promise.resolve();
    if (!this.firstLoad) {
      this.firstLoad = this.loadSkills().finally(() => (this.firstLoad = null));
    }
    return this.firstLoad;
  }

  async deleteSkill(id: string): Promise<void> {
    await this.core.remove(id);
    await this.loadSkills();
  }

  /** Installs one skill on the machine (shared with every caller while pending or done); answers its folder. */
  installSkill(id: string, cwd: string, remote: Remote | null): Promise<string> {
    const machine = machineKey(remote);
    const key = `${machine}|${id}`;
    const held = this.installs.get(key);
    if (held) return held.promise;
    const promise: Promise<string> = this.core.install(cwd, id, remote).then(
      (path) => {
        if (typeof path !== "string") throw new Error("respuesta no válida de skill_install");
        let set = this.folders.get(machine);
        if (!set) this.folders.set(machine, (set = new Set()));
        set.add(path);
        return path;
      },
      (err) => {
        if (this.installs.get(key)?.promise === promise) this.installs.delete(key);
        throw err;
      },
    );
    this.installs.set(key, hold(promise));
    return promise;
  }

  /**
   * Installs every skill of the store (hidden ones too) on the machine; answers skill id to folder,
   * without the ones that failed. A result with a failure is not kept, so the next chat tries again.
   */
  installAllSkills(cwd: string, remote: Remote | null, connected?: Promise<unknown>): Promise<Map<string, string>> {
    const machine = machineKey(remote);
    const held = this.installAll.get(machine);
    if (held) return held.promise;
    let failed = false;
    // Installations may start beside the chat's connection step; one that fails before that
    // step has ended (no connection yet, a password to ask) is tried again once after it.
    let connecting = connected !== undefined;
    connected?.then(
      () => (connecting = false),
      () => (connecting = false),
    );
    const install = async (id: string): Promise<string> => {
      try {
        return await this.installSkill(id, cwd, remote);
      } catch (e) {
        if (!connecting) throw e;
        await connected;
        return this.installSkill(id, cwd, remote);
      }
    };
    const promise = (async () => {
      await this.ensureLoaded();
      const ids = this.skills().map((s) => s.id);
      const folders: (string | undefined)[] = new Array(ids.length);
      let next = 0;
      const worker = async () => {
        while (next < ids.length) {
          const at = next++;
          folders[at] = await install(ids[at]).catch(() => {
            failed = true;
            return undefined;
          });
        }
      };
      await Promise.all(Array.from({ length: Math.min(this.parallel, ids.length) }, worker));
      const map = new Map<string, string>();
      ids.forEach((id, i) => folders[i] !== undefined && map.set(id, folders[i]!));
      return map;
    })();
    const entry = hold(promise);
    const drop = () => {
      if (this.installAll.get(machine) === entry) this.installAll.delete(machine);
    };
    promise.then(() => failed && drop(), drop);
    this.installAll.set(machine, entry);
    return promise;
  }

  /**
   * The skills section for an agent on that machine, or undefined when nothing is installed in time.
   * With the chat's connection step still running, the installations start beside it and the
   * wait counts from its end.
   */
  async skillsSection(cwd: string, remote: Remote | null, connected?: Promise<unknown>): Promise<string | undefined> {
    const all = this.installAllSkills(cwd, remote, connected).catch(() => undefined);
    if (connected) {
      try {
        await connected;
      } catch {
        return undefined;
      }
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<typeof TIMED_OUT>((ok) => (timer = setTimeout(() => ok(TIMED_OUT), this.sectionWaitMs)));
    try {
      const map = await Promise.race([all, late]);
      if (map === TIMED_OUT || map === undefined) return undefined;
      return skillsSectionText(this.skills(), map);
    } finally {
      clearTimeout(timer);
    }
  }

  /** The folders installations on that machine answered, in the order they answered. */
  installedSkillFolders(remote: Remote | null): string[] {
    return [...(this.folders.get(machineKey(remote)) ?? [])];
  }

  /** The machine's skills folder, once a skill was installed there. */
  skillsRoot(remote: Remote | null): string | undefined {
    const first = this.folders.get(machineKey(remote))?.values().next().value;
    return first === undefined ? undefined : parentFolder(first);
  }

  /** Imports the skills an agent made on that machine, after the machine's previous import. */
  importSkills(cwd: string, remote: Remote | null): Promise<ImportOutcome> {
    const machine = machineKey(remote);
    const previous = this.imports.get(machine) ?? Promise.resolve();
    const run = previous.then(async () => {
      const answer = await this.core.importSkills(cwd, remote);
      const imported = (Array.isArray(answer?.imported) ? answer.imported : []).filter((n): n is string => typeof n === "string");
      if (imported.length) await this.loadSkills().catch(() => {});
      const rejected: [string, string][] = [];
      for (const pair of Array.isArray(answer?.rejected) ? answer.rejected : []) {
        if (!Array.isArray(pair) || typeof pair[0] !== "string" || typeof pair[1] !== "string") continue;
        const key = `${machine}|${pair[0]}|${pair[1]}`;
        if (this.reported.has(key)) continue;
        this.reported.add(key);
        rejected.push([pair[0], pair[1]]);
      }
      return { imported, rejected };
    });
    const end = run.then(
      () => {},
      () => {},
    );
    this.imports.set(machine, end);
    end.then(() => {
      if (this.imports.get(machine) === end) this.imports.delete(machine);
    });
    return run;
  }
}
