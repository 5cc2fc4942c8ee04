// WorkspaceState: everything that describes the user's workspace, with the
// named actions through which every change goes, the loading at start and
// the writes to the settings store file "velto.json".
import { createStore, type StoreApi } from "zustand/vanilla";
import type { AgentEntry, AgentKind, ChatRecord, Machine, Project, Session, SessionKind, Settings, Theme } from "./records";
import { DEFAULT_SETTINGS, LOCAL_MACHINE, lastComponent, newId, randomColor } from "./records";
import type { Box, Edge, LayoutNode, Zone } from "./layout";
import {
  activateTab,
  closeTab,
  findGroup,
  firstGroup,
  groupOfKey,
  groupsOf,
  insertTab,
  moveTab,
  newGroup,
  setSplitSizes,
  splitInsert,
  splitTarget,
} from "./layout";
import {
  CHAT_KEYS,
  readChats,
  readMachines,
  readProjects,
  readSettings,
  restoreTabs,
  tabsExtra,
  unknownFields,
  type SavedTab,
  type TabsExtra,
} from "./stored";
import { defaultKind, kindBeside, type TabKinds } from "./tabs";

export const STORE_FILE = "velto.json";
export const STORE_DELAY_MS = 200;

/** The native message when "velto.json" could not be read and was kept aside as `copy`. */
export const unreadableText = (copy: string) =>
  `No se pudo leer el archivo de ajustes velto.json. Velto empieza con los ajustes por defecto; el archivo se guardó tal como estaba en ${copy}.`;
/** The same when only part of it could be read. */
export const partlyUnreadableText = (copy: string) =>
  `Parte del archivo de ajustes velto.json no se pudo leer y se ha dejado de lado. El archivo se guardó tal como estaba en ${copy}.`;

/** What the workspace needs of the shell: the core's commands it calls, store files and native messages. */
export interface SettingsFile {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
}

export interface Backend {
  /** The login shell of this computer's user: the default of the terminal setting. */
  defaultShell(): Promise<unknown>;
  /** This computer's name. */
  localHostname(): Promise<unknown>;
  /** Ends a terminal's program. */
  ptyKill(id: number): Promise<unknown>;
  openStore(path: string, autoSaveMs: number): Promise<SettingsFile>;
  /**
   * Keeps the store file beside it (a numbered copy that never replaces an
   * earlier one) and opens the store: anew when it could not be read, with
   * what it held (`kept`) when its only fault was a key written twice.
   * Without it a file that cannot be read stops the loading.
   */
  setAsideStore?(path: string, autoSaveMs: number): Promise<{ file: SettingsFile; aside: string; kept?: boolean }>;
  /** A native message to the user. */
  tell?(text: string): Promise<unknown>;
}

export interface OpenOptions {
  kind?: SessionKind;
  command?: string;
  resume?: string;
  agent?: AgentKind;
  here?: boolean;
  split?: Edge;
}

export interface WorkspaceData {
  localName: string;
  machines: Machine[];
  projects: Project[];
  chats: ChatRecord[];
  sessions: Session[];
  layout: LayoutNode;
  activeGroupId: string;
  activeKey: string | null;
  agents: AgentEntry[];
  unread: string[];
  settings: Settings;
  settingsOpen: boolean;
  /** The pane area's size in pixels, once it is laid out (splits keep groups usable in it). */
  paneArea: Box | null;
  /** True until the stored workspace has been read (or its reading failed); the frame takes no input meanwhile. */
  loading: boolean;
  ready: boolean;
  systemTheme: Theme;
}

export interface WorkspaceActions {
  init(): Promise<void>;
  saveTabs(conversationOf: Record<string, string>): void;
  openProject(project: Project, options?: OpenOptions): void;
  openInActiveProject(options?: OpenOptions): void;
  /** Opens a tab of the kind in the active tab's project, else the first (see `TabKind.once` and `withoutProject`). */
  openKind(kind: SessionKind): void;
  closeSession(key: string): void;
  setActive(key: string): void;
  setActiveGroup(groupId: string): void;
  moveSession(key: string, groupId: string, zone: Zone, index?: number): void;
  resizeSplit(splitId: string, sizes: number[]): void;
  recordChat(record: ChatRecord): void;
  removeChat(sessionId: string): void;
  setPtyId(key: string, ptyId: number): void;
  markExited(ptyId: number): void;
  setAgents(agents: AgentEntry[]): void;
  markUnread(key: string): void;
  addMachine(name: string, target: string, port?: number): void;
  removeMachine(machineId: string): void;
  addProject(path: string, machineId: string, name?: string): void;
  removeProject(projectId: string): void;
  setSessionAgent(key: string, agent: AgentKind, here: boolean | undefined): void;
  setProjectColor(projectId: string, color: string): void;
  setProjectBrainFolder(projectId: string, folder: string): void;
  updateSettings(fields: Partial<Settings>): void;
  setSettingsOpen(open: boolean): void;
  setPaneArea(area: Box): void;
  setSystemTheme(theme: Theme): void;
}

export type WorkspaceState = WorkspaceData & WorkspaceActions;
export type Workspace = StoreApi<WorkspaceState>;

export function prefersLight(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-color-scheme: light)").matches
    : false;
}

export function initialData(systemTheme: Theme = prefersLight() ? "light" : "dark"): WorkspaceData {
  const group = newGroup();
  return {
    localName: "Este equipo",
    machines: [],
    projects: [],
    chats: [],
    sessions: [],
    layout: group,
    activeGroupId: group.id,
    activeKey: null,
    agents: [],
    unread: [],
    settings: { ...DEFAULT_SETTINGS },
    settingsOpen: false,
    paneArea: null,
    loading: true,
    ready: false,
    systemTheme,
  };
}

/** The effective theme: the setting, or the system's when it is "system". */
export function effectiveTheme(s: Pick<WorkspaceData, "settings" | "systemTheme">): Theme {
  return s.settings.theme === "system" ? s.systemTheme : s.settings.theme;
}

/** Layout, active group (the named one when it still exists, else the first) and active key. */
function withTree(tree: LayoutNode, groupId: string): Pick<WorkspaceData, "layout" | "activeGroupId" | "activeKey"> {
  const group = findGroup(tree, groupId) ?? firstGroup(tree);
  return { layout: tree, activeGroupId: group.id, activeKey: group.active };
}

export function createWorkspace(backend: Backend, tabKinds: TabKinds, systemTheme?: Theme): Workspace {
  let store: SettingsFile | null = null;
  // Nothing is written to the store file before it has been read in full.
  let loaded = false;
  let initStarted = false;
  // The kinds asked for while the store is being read open once it is read, their project from the stored list.
  const wanted = new Set<SessionKind>();
  let loading = false;
  // Settings changed while the store is read stay over the stored ones.
  let earlySettings: Partial<Settings> = {};
  // What the saved tabs held that this version does not know, written back with them.
  let extra: TabsExtra = tabsExtra(undefined);

  const write = (key: string, value: unknown) => {
    if (!store || !loaded) return;
    store.set(key, value).catch(() => {});
  };

  return createStore<WorkspaceState>()((set, get) => {
    const persist = () => {
      const s = get();
      write("chats", s.chats);
      write("machines", s.machines);
      write("projects", s.projects);
      write("settings", s.settings);
    };

    const actions: WorkspaceActions = {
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
        const kinds = [...wanted];
        wanted.clear();
        for (const kind of kinds) actions.openKind(kind);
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

      openProject(project, options = {}) {
        const s = get();
        const session: Session = {
          key: newId(),
          kind: options.kind ?? defaultKind(tabKinds),
          title: project.name,
          cwd: project.path,
          machineId: project.machineId,
          projectId: project.id,
          exited: false,
        };
        if (options.command !== undefined) session.command = options.command;
        if (options.resume !== undefined) session.resume = options.resume;
        if (options.agent !== undefined) session.agent = options.agent;
        if (options.here !== undefined) session.here = options.here;
        const target = findGroup(s.layout, s.activeGroupId) ?? firstGroup(s.layout);
        const sessions = [...s.sessions, session];
        // A split never leaves a group too small to use: another group is split, or, when
        // none is large enough, the new tab joins the active group.
        const splitAt = options.split ? splitTarget(s.layout, target.id, options.split, s.paneArea) : null;
        if (options.split && splitAt) {
          const g = newGroup([session.key]);
          set({ sessions, ...withTree(splitInsert(s.layout, splitAt, options.split, g), g.id) });
        } else {
          set({ sessions, ...withTree(insertTab(s.layout, target.id, session.key), target.id) });
        }
      },

      openInActiveProject(options = {}) {
        const s = get();
        const active = s.sessions.find((x) => x.key === s.activeKey);
        const project = active && s.projects.find((p) => p.id === active.projectId);
        if (!active || !project) return;
        actions.openProject(project, { ...options, kind: options.kind ?? kindBeside(tabKinds, active.kind) });
      },

      openKind(kind) {
        if (loading) {
          wanted.add(kind);
          return;
        }
        const s = get();
        const tab = tabKinds[kind];
        const active = s.sessions.find((x) => x.key === s.activeKey);
        const project = (active && s.projects.find((p) => p.id === active.projectId)) ?? s.projects[0];
        if (!project && !tab.withoutProject) return;
        const projectId = project ? project.id : "";
        const open = tab.once ? s.sessions.find((x) => x.kind === kind && x.projectId === projectId) : undefined;
        if (open) {
          actions.setActive(open.key);
          return;
        }
        actions.openProject(project ?? { id: "", name: tab.title(undefined), path: "", machineId: LOCAL_MACHINE, color: "" }, { kind });
      },

      closeSession(key) {
        const s = get();
        const session = s.sessions.find((x) => x.key === key);
        if (!session) return;
        if (session.ptyId !== undefined && !session.exited) {
          backend.ptyKill(session.ptyId).catch(() => {});
        }
        set({ sessions: s.sessions.filter((x) => x.key !== key), ...withTree(closeTab(s.layout, key), s.activeGroupId) });
      },

      setActive(key) {
        const s = get();
        const group = groupOfKey(s.layout, key);
        if (!group) return;
        set(withTree(activateTab(s.layout, key), group.id));
      },

      setActiveGroup(groupId) {
        const s = get();
        if (groupId === s.activeGroupId) return;
        const group = findGroup(s.layout, groupId);
        if (!group) return;
        set({ activeGroupId: group.id, activeKey: group.active });
      },

      moveSession(key, groupId, zone, index) {
        const s = get();
        const moved = moveTab(s.layout, key, groupId, zone, index);
        if (!moved) return;
        set(withTree(moved.tree, moved.activeGroupId));
      },

      resizeSplit(splitId, sizes) {
        set({ layout: setSplitSizes(get().layout, splitId, sizes) });
      },

      recordChat(record) {
        const s = get();
        const existing = s.chats.find((c) => c.sessionId === record.sessionId);
        const others = s.chats.filter((c) => c.sessionId !== record.sessionId);
        const first: ChatRecord = {
          ...unknownFields(existing, CHAT_KEYS),
          ...record,
          title: existing && existing.title ? existing.title : record.title,
        };
        const sameProject = others.filter((c) => c.projectId === record.projectId);
        const rest = others.filter((c) => c.projectId !== record.projectId);
        set({ chats: [first, ...sameProject].slice(0, 30).concat(rest) });
        persist();
      },

      removeChat(sessionId) {
        set({ chats: get().chats.filter((c) => c.sessionId !== sessionId) });
        persist();
      },

      setPtyId(key, ptyId) {
        set({ sessions: get().sessions.map((x) => (x.key === key ? { ...x, ptyId } : x)) });
      },

      markExited(ptyId) {
        const s = get();
        const ended = new Set(s.sessions.filter((x) => x.ptyId === ptyId).map((x) => x.key));
        if (!ended.size) return;
        set({
          sessions: s.sessions.map((x) => (ended.has(x.key) ? { ...x, exited: true } : x)),
          agents: s.agents.filter((a) => !ended.has(a.key)),
        });
      },

      setAgents(agents) {
        // A scan that finds what the panel shows changes nothing: nobody is told, nothing is drawn.
        const now = get().agents;
        const same = (a: AgentEntry, b: AgentEntry) => a.key === b.key && a.kind === b.kind && a.since === b.since && a.status === b.status;
        if (now.length === agents.length && now.every((a, i) => same(a, agents[i]))) return;
        set({ agents });
      },

      markUnread(key) {
        const s = get();
        if (s.unread.includes(key)) return;
        if (groupsOf(s.layout).some((g) => g.active === key)) return;
        set({ unread: [...s.unread, key] });
      },

      addMachine(name, target, port) {
        const machine: Machine = { id: newId(), name, target };
        if (port !== undefined) machine.port = port;
        set({ machines: [...get().machines, machine] });
        persist();
      },

      removeMachine(machineId) {
        for (const x of get().sessions.filter((x) => x.machineId === machineId)) actions.closeSession(x.key);
        const s = get();
        set({
          machines: s.machines.filter((m) => m.id !== machineId),
          projects: s.projects.filter((p) => p.machineId !== machineId),
        });
        persist();
      },

      addProject(path, machineId, name) {
        const s = get();
        if (s.projects.some((p) => p.path === path && p.machineId === machineId)) return;
        const project: Project = { id: newId(), name: name || lastComponent(path), path, machineId, color: randomColor() };
        set({ projects: [...s.projects, project] });
        persist();
      },

      removeProject(projectId) {
        for (const x of get().sessions.filter((x) => x.projectId === projectId)) actions.closeSession(x.key);
        const s = get();
        set({
          projects: s.projects.filter((p) => p.id !== projectId),
          chats: s.chats.filter((c) => c.projectId !== projectId),
        });
        persist();
      },

      setSessionAgent(key, agent, here) {
        const s = get();
        const session = s.sessions.find((x) => x.key === key);
        if (!session || (session.agent === agent && session.here === here)) return;
        set({
          sessions: s.sessions.map((x) => (x.key === key ? { ...x, agent, here } : x)),
          projects: s.projects.map((p) => (p.id === session.projectId ? { ...p, lastAgent: agent, lastHere: here } : p)),
        });
        persist();
      },

      setProjectColor(projectId, color) {
        set({ projects: get().projects.map((p) => (p.id === projectId ? { ...p, color } : p)) });
        persist();
      },

      setProjectBrainFolder(projectId, folder) {
        set({ projects: get().projects.map((p) => (p.id === projectId ? { ...p, brainFolder: folder } : p)) });
        persist();
      },

      updateSettings(fields) {
        if (loading) earlySettings = { ...earlySettings, ...fields };
        set({ settings: { ...get().settings, ...fields } });
        persist();
      },

      setSettingsOpen(open) {
        set({ settingsOpen: open });
      },

      setPaneArea(area) {
        const was = get().paneArea;
        if (!was || was.width !== area.width || was.height !== area.height) set({ paneArea: area });
      },

      setSystemTheme(theme) {
        if (get().systemTheme !== theme) set({ systemTheme: theme });
      },
    };

    return { ...initialData(systemTheme), ...actions };
  });
}
