// Reading the values kept in "velto.json": whatever has the right shape is
// taken; a value that had to be cut down is reported so that it can be kept
// aside before it is written again.
import type { AgentKind, ChatRecord, Machine, Project, Session, Settings } from "./records";
import { LOCAL_MACHINE, colorFromName } from "./records";
import type { LayoutNode } from "./layout";
import { allKeys, closeTab, evenOutSlivers, findGroup, firstGroup, groupsOf, isLayoutNode, newGroup } from "./layout";
import { isTabKind, tabKinds } from "../views/registry";

export interface Read<T> {
  value: T;
  /** False when something stored was dropped while reading. */
  intact: boolean;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const isAgent = (v: unknown): v is AgentKind => v === "claude" || v === "codex" || v === "local";
const COLOR = /^#[0-9a-fA-F]{6}$/;

function readList<T>(raw: unknown, item: (v: Record<string, unknown>) => T | null): Read<T[]> {
  if (raw === undefined || raw === null) return { value: [], intact: true };
  if (!Array.isArray(raw)) return { value: [], intact: false };
  const value: T[] = [];
  for (const v of raw) {
    const r = isObject(v) ? item(v) : null;
    if (r) value.push(r);
  }
  return { value, intact: value.length === raw.length };
}

export function readMachines(raw: unknown): Read<Machine[]> {
  return readList(raw, (v) => {
    if (!isText(v.id) || !isText(v.name) || !isText(v.target)) return null;
    const m: Machine = { id: v.id, name: v.name, target: v.target };
    if (typeof v.port === "number" && Number.isInteger(v.port)) m.port = v.port;
    return m;
  });
}

/** Projects; an older entry without machine or colour is filled in (this computer, the colour of its name). */
export function readProjects(raw: unknown): Read<Project[]> {
  return readList(raw, (v) => {
    if (!isText(v.id) || !isText(v.name) || !isText(v.path)) return null;
    const p: Project = {
      id: v.id,
      name: v.name,
      path: v.path,
      machineId: isText(v.machineId) && v.machineId ? v.machineId : LOCAL_MACHINE,
      color: isText(v.color) && COLOR.test(v.color) ? v.color : colorFromName(v.name),
    };
    if (isAgent(v.lastAgent)) p.lastAgent = v.lastAgent;
    if (typeof v.lastHere === "boolean") p.lastHere = v.lastHere;
    if (isText(v.brainFolder)) p.brainFolder = v.brainFolder;
    return p;
  });
}

export function readChats(raw: unknown): Read<ChatRecord[]> {
  return readList(raw, (v) => {
    if (!isText(v.sessionId) || !isText(v.projectId) || !isText(v.title)) return null;
    if (typeof v.updatedAt !== "number" || !Number.isFinite(v.updatedAt)) return null;
    const c: ChatRecord = { sessionId: v.sessionId, projectId: v.projectId, title: v.title, updatedAt: v.updatedAt };
    if (isAgent(v.agent)) c.agent = v.agent;
    if (typeof v.here === "boolean") c.here = v.here;
    return c;
  });
}

/** The stored settings fields of the right kind, to be laid over the defaults. */
export function readSettings(raw: unknown): Read<Partial<Settings>> {
  if (raw === undefined || raw === null) return { value: {}, intact: true };
  if (!isObject(raw)) return { value: {}, intact: false };
  const out: Partial<Settings> = {};
  let intact = true;
  const take = <K extends keyof Settings>(key: K, ok: (v: unknown) => boolean) => {
    if (!(key in raw)) return;
    if (ok(raw[key])) out[key] = raw[key] as Settings[K];
    else intact = false;
  };
  const isNumber = (v: unknown) => typeof v === "number" && Number.isFinite(v);
  take("shell", isText);
  take("fontSize", isNumber);
  take("theme", (v) => v === "system" || v === "light" || v === "dark");
  take("sidebarWidth", isNumber);
  take("agentsHeight", isNumber);
  take("brain", (v) => isObject(v) && (v.enabled === undefined || typeof v.enabled === "boolean") && (v.vault === undefined || isText(v.vault)));
  take("ollama", (v) => isObject(v) && (v.url === undefined || isText(v.url)) && (v.model === undefined || isText(v.model)));
  return { value: out, intact };
}

export interface SavedTab {
  key: string;
  kind: Session["kind"];
  projectId: string;
  agent?: AgentKind;
  here?: boolean;
  resume?: string;
}

export interface SavedTabs {
  tabs: SavedTab[];
  layout: LayoutNode;
  activeGroupId: string;
}

export interface RestoredTabs {
  sessions: Session[];
  layout: LayoutNode;
  activeGroupId: string;
  activeKey: string | null;
}

/** Brings back the saved tabs whose project still exists; null when the value is malformed. */
export function restoreTabs(saved: unknown, projects: Project[]): RestoredTabs | null {
  if (!isObject(saved) || !Array.isArray(saved.tabs) || !isLayoutNode(saved.layout)) return null;
  const sessions: Session[] = [];
  for (const t of saved.tabs) {
    if (!isObject(t) || !isText(t.key)) return null;
    if (!isTabKind(t.kind)) return null;
    const projectId = isText(t.projectId) ? t.projectId : "";
    const project = projects.find((p) => p.id === projectId);
    const noProjectBrain = t.kind === "brain" && projectId === "";
    if (!project && !noProjectBrain) continue;
    const tab = tabKinds[t.kind];
    const s: Session = {
      key: t.key,
      kind: t.kind,
      title: tab.title(project),
      cwd: project ? project.path : "",
      machineId: project ? project.machineId : LOCAL_MACHINE,
      projectId: project ? project.id : "",
      exited: false,
      ...tab.restore(t),
    };
    if (isText(t.resume)) s.resume = t.resume;
    sessions.push(s);
  }
  // A group's saved active tab that is not among its keys gives way to its first tab.
  let layout = fixActive(saved.layout);
  const kept = new Set(sessions.map((s) => s.key));
  for (const key of allKeys(layout)) if (!kept.has(key)) layout = closeTab(layout, key);
  if (groupsOf(layout).every((g) => g.keys.length === 0)) layout = newGroup();
  // Groups left too narrow to reach (by an earlier version's splits) share their split evenly.
  layout = evenOutSlivers(layout);
  const shown = new Set(allKeys(layout));
  const restored = sessions.filter((s) => shown.has(s.key));
  const group = (isText(saved.activeGroupId) && findGroup(layout, saved.activeGroupId)) || firstGroup(layout);
  return { sessions: restored, layout, activeGroupId: group.id, activeKey: group.active };
}

function fixActive(node: LayoutNode): LayoutNode {
  if (node.type === "group") {
    const keys = [...node.keys];
    const active = node.active && keys.includes(node.active) ? node.active : (keys[0] ?? null);
    return { ...node, keys, active };
  }
  return { ...node, children: node.children.map(fixActive), sizes: [...node.sizes] };
}
