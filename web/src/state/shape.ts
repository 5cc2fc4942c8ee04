// The workspace's shape: what it holds, the named actions through which every
// change goes, and what it needs of the shell. The store is put together in
// workspace.ts from its parts: the store file (persistence.ts), the tabs and
// their layout (sessions.ts), the machines, projects and chats (projects.ts)
// and the settings (settings.ts).
import type { StoreApi } from "zustand/vanilla";
import type { AgentEntry, AgentKind, ChatRecord, Machine, Project, Session, SessionKind, Settings, Theme } from "./records";
import type { Box, Edge, LayoutNode, Zone } from "./layout";

/** One store file of the shell: its values by key. */
export interface SettingsFile {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
}

/** What the workspace needs of the shell: the core's commands it calls, store files and native messages. */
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

/** The store's own state reader and writer, as each part of the workspace is given them. */
export type GetState = StoreApi<WorkspaceState>["getState"];
export type SetState = StoreApi<WorkspaceState>["setState"];
