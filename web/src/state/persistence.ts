// The workspace's store file, "velto.json": read once at start (a file that
// cannot be read in full is kept aside first), then each value written back as
// it changes, never before the whole file has been read.
import { DEFAULT_SETTINGS, type Settings } from "./records";
import {
  readChats,
  readMachines,
  readProjects,
  readSettings,
  restoreTabs,
  tabsExtra,
  type SavedTab,
  type TabsExtra,
} from "./stored";
import type { TabKinds } from "./tabs";
import type { Backend, GetState, SetState, SettingsFile } from "./shape";

export const STORE_FILE = "velto.json";
export const STORE_DELAY_MS = 200;

/** The native message when "velto.json" could not be read and was kept aside as `copy`. */
export const unreadableText = (copy: string) =>
  `No se pudo leer el archivo de ajustes velto.json. Velto empieza con los ajustes por defecto; el archivo se guardó tal como estaba en ${copy}.`;
/** The same when only part of it could be read. */
export const partlyUnreadableText = (copy: string) =>
  `Parte del archivo de ajustes velto.json no se pudo leer y se ha dejado de lado. El archivo se guardó tal como estaba en ${copy}.`;

/** The store file as the workspace's actions use it. */
export interface StoreFile {
  /** Reads the file and lays what it holds into the workspace; only the first call reads. */
  init(): Promise<void>;
  /** Writes the open tabs and the layout (each chat tab with its conversation id). */
  saveTabs(conversationOf: Record<string, string>): void;
  /** Writes the chats, machines, projects and settings. */
  persist(): void;
  /** True while the file is being read. */
  reading(): boolean;
  /** Keeps settings changed while the file is read over the stored ones. */
  settingsChanged(fields: Partial<Settings>): void;
  /** Runs `fn` once the file has been read (or its reading failed); at once when it is not being read. */
  afterReading(fn: () => void): void;
}

export function storeFile(backend: Backend, tabKinds: TabKinds, set: SetState, get: GetState): StoreFile {
  let store: SettingsFile | null = null;
  // Nothing is written to the store file before it has been read in full.
  let loaded = false;
  let initStarted = false;
  let loading = false;
  // Settings changed while the store is read stay over the stored ones.
  let earlySettings: Partial<Settings> = {};
  // What the saved tabs held that this version does not know, written back with them.
  let extra: TabsExtra = tabsExtra(undefined);
  const whenRead: (() => void)[] = [];

  const write = (key: string, value: unknown) => {
    if (!store || !loaded) return;
    store.set(key, value).catch(() => {});
  };

  const persist = () => {
    const s = get();
    write("chats", s.chats);
    write("machines", s.machines);
    write("projects", s.projects);
    write("settings", s.settings);
  };

  return {
    async init() {
      if (initStarted) return;
      initStarted = true;
      loading = true;
      try {
        // A file the store cannot read is kept aside and the store started anew;
        // without that copy nothing is loaded and nothing is ever written.
        let file: SettingsFile;
        let notice: string | null = null;
        let setAside = false;
        try {
          file = await backend.openStore(STORE_FILE, STORE_DELAY_MS);
        } catch {
          if (!backend.setAsideStore) throw new Error("unreadable store");
          const fresh = await backend.setAsideStore(STORE_FILE, STORE_DELAY_MS);
          file = fresh.file;
          setAside = true;
          notice = fresh.kept ? partlyUnreadableText(fresh.aside) : unreadableText(fresh.aside);
        }
        const [machines, projects, settings, shell, host, chats, tabs] = await Promise.all([
          file.get("machines"),
          file.get("projects"),
          file.get("settings"),
          backend.defaultShell(),
          backend.localHostname(),
          file.get("chats"),
          file.get("tabs"),
        ]);
        const m = readMachines(machines);
        const p = readProjects(projects, tabKinds);
        const st = readSettings(settings);
        const c = readChats(chats, tabKinds);
        const restored = tabs === undefined || tabs === null ? null : restoreTabs(tabs, p.value, tabKinds);
        const partly =
          !m.intact || !p.intact || !st.intact || !c.intact || (tabs !== undefined && tabs !== null && !restored);
        let keptAside = true;
        if (partly && !setAside) {
          // What could not be read is kept in a copy of the file before anything is written over it.
          const aside = backend.setAsideStore ? backend.setAsideStore(STORE_FILE, STORE_DELAY_MS) : Promise.reject();
          keptAside = await aside.then(
            (r) => ((notice = partlyUnreadableText(r.aside)), true),
            () => false,
          );
        }
        store = file;
        loaded = keptAside;
        // Machines and projects added while the file was being read are kept after the stored ones.
        const early = get();
        const addedMachines = early.machines.filter((x) => !m.value.some((y) => y.id === x.id));
        const addedProjects = early.projects.filter(
          (x) => !p.value.some((y) => y.id === x.id || (y.path === x.path && y.machineId === x.machineId)),
        );
        set({
          localName: typeof host === "string" && host ? host : get().localName,
          machines: [...m.value, ...addedMachines],
          projects: [...p.value, ...addedProjects],
          chats: c.value,
          settings: { ...DEFAULT_SETTINGS, shell: typeof shell === "string" ? shell : "", ...st.value, ...earlySettings },
        });
        if (restored) extra = tabsExtra(tabs);
        set({ ...(restored ?? {}), ready: true });
        // The values read in part are written back as read, so the next start finds them whole
        // (tabs follow with the first tab save).
        if (partly && keptAside) {
          const now = get();
          if (!c.intact) write("chats", now.chats);
          if (!m.intact) write("machines", now.machines);
          if (!p.intact) write("projects", now.projects);
          if (!st.intact) write("settings", now.settings);
        }
        if (addedMachines.length || addedProjects.length || Object.keys(earlySettings).length) persist();
        if (notice) backend.tell?.(notice).catch(() => {});
      } catch {
        // The state keeps its initial values; nothing is restored or saved.
      }
      loading = false;
      earlySettings = {};
      set({ loading: false });
      for (const fn of whenRead.splice(0)) fn();
    },

    saveTabs(conversationOf) {
      const s = get();
      if (!s.ready) return;
      const tabs: SavedTab[] = [];
      for (const x of s.sessions) {
        const fields = tabKinds[x.kind].save(x, conversationOf[x.key]);
        if (fields) tabs.push({ ...extra.byKey.get(x.key), key: x.key, kind: x.kind, projectId: x.projectId, ...fields });
      }
      write("tabs", { ...extra.own, tabs, layout: s.layout, activeGroupId: s.activeGroupId });
    },

    persist,
    reading: () => loading,
    settingsChanged(fields) {
      if (loading) earlySettings = { ...earlySettings, ...fields };
    },
    afterReading(fn) {
      if (loading) whenRead.push(fn);
      else fn();
    },
  };
}
