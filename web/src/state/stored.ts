// Reading the values kept in "velto.json": whatever has the right shape is
// taken; a value that had to be cut down is reported so that it can be kept
// aside before it is written again.
import type { AgentKind, ChatRecord, Machine, Project, Session, Settings } from "./records";
import { LOCAL_MACHINE, colorFromName, lastComponent, newId } from "./records";
import type { LayoutNode } from "./layout";
import { allKeys, closeTab, evenOutSlivers, findGroup, firstGroup, groupsOf, isLayoutNode, newGroup } from "./layout";
import { isTabKind, type TabKinds } from "./tabs";

export interface Read<T> {
  value: T;
  /** False when something stored was dropped while reading. */
  intact: boolean;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
/** An agent id a tab kind knows: one it reads back from a saved tab. */
const agentCheck = (kinds: TabKinds) => (v: unknown): v is AgentKind =>
  Object.values(kinds).some((k) => k.restore({ agent: v }).agent !== undefined);
const COLOR = /^#[0-9a-fA-F]{6}$/;

function readList<T>(raw: unknown, item: (v: Record<string, unknown>) => Read<T> | null): Read<T[]> {
  if (raw === undefined || raw === null) return { value: [], intact: true };
  if (!Array.isArray(raw)) return { value: [], intact: false };
  const value: T[] = [];
  let intact = true;
  for (const v of raw) {
    const r = isObject(v) ? item(v) : null;
    if (r) value.push(r.value);
    intact &&= r !== null && r.intact;
  }
  return { value, intact };
}

/**
 * A stored record as read: every key it holds, a later version's too, with
 * the known optional ones that have the wrong kind left out (and reported).
 */
function withKnown<T>(v: Record<string, unknown>, required: Partial<T>, optional: Record<string, (x: unknown) => boolean>): Read<T> {
  const out: Record<string, unknown> = { ...v, ...required };
  let intact = true;
  for (const [key, ok] of Object.entries(optional)) {
    if (!(key in v) || ok(v[key])) continue;
    delete out[key];
    intact = false;
  }
  return { value: out as T, intact };
}

/** The keys of `v` that are not among `known`, to carry over into a record made anew. */
export function unknownFields(v: object | undefined, known: readonly string[]): Record<string, unknown> {
  if (!v) return {};
  return Object.fromEntries(Object.entries(v).filter(([k]) => !known.includes(k)));
}

export const CHAT_KEYS = ["sessionId", "projectId", "title", "updatedAt", "agent", "here"] as const;

const isBoolean = (v: unknown) => typeof v === "boolean";

/**
 * A record's field of the wrong kind (or missing) read as its default; a
 * record is dropped only when what it stands for is gone (a machine's
 * address, a project's folder, a conversation's id).
 */
const fallback = <T>(ok: boolean, value: T, otherwise: () => T): [T, boolean] => (ok ? [value, true] : [otherwise(), false]);

export function readMachines(raw: unknown): Read<Machine[]> {
  return readList(raw, (v) => {
    if (!isText(v.id) || !isText(v.target)) return null;
    const target = v.target;
    const [name, nameOk] = fallback(isText(v.name), v.name as string, () => target);
    const read = withKnown<Machine>(v, { name }, { port: (x) => typeof x === "number" && Number.isInteger(x) });
    return { value: read.value, intact: read.intact && nameOk };
  });
}

/** Projects; an older entry without machine or colour is filled in (this computer, the colour of its name). */
export function readProjects(raw: unknown, kinds: TabKinds): Read<Project[]> {
  const isAgent = agentCheck(kinds);
  return readList(raw, (v) => {
    if (!isText(v.path)) return null;
    const path = v.path;
    const [id, idOk] = fallback(isText(v.id) && v.id !== "", v.id as string, newId);
    const [name, nameOk] = fallback(isText(v.name), v.name as string, () => lastComponent(path));
    const machineOk = v.machineId === undefined || isText(v.machineId);
    const colorOk = v.color === undefined || (isText(v.color) && COLOR.test(v.color));
    const read = withKnown<Project>(
      v,
      {
        id,
        name,
        machineId: isText(v.machineId) && v.machineId ? v.machineId : LOCAL_MACHINE,
        color: isText(v.color) && COLOR.test(v.color) ? v.color : colorFromName(name),
      },
      { lastAgent: isAgent, lastHere: isBoolean, brainFolder: isText },
    );
    return { value: read.value, intact: read.intact && idOk && nameOk && machineOk && colorOk };
  });
}

export function readChats(raw: unknown, kinds: TabKinds): Read<ChatRecord[]> {
  const isAgent = agentCheck(kinds);
  return readList(raw, (v) => {
    if (!isText(v.sessionId)) return null;
    const [projectId, projectOk] = fallback(isText(v.projectId), v.projectId as string, () => "");
    const [title, titleOk] = fallback(isText(v.title), v.title as string, () => "");
    const timeOk = typeof v.updatedAt === "number" && Number.isFinite(v.updatedAt);
    const updatedAt = timeOk ? (v.updatedAt as number) : 0;
    const read = withKnown<ChatRecord>(v, { projectId, title, updatedAt }, { agent: isAgent, here: isBoolean });
    return { value: read.value, intact: read.intact && projectOk && titleOk && timeOk };
  });
}

/** The stored settings fields of the right kind, to be laid over the defaults; fields of a later version are kept. */
export function readSettings(raw: unknown): Read<Partial<Settings>> {
  if (raw === undefined || raw === null) return { value: {}, intact: true };
  if (!isObject(raw)) return { value: {}, intact: false };
  const isNumber = (v: unknown) => typeof v === "number" && Number.isFinite(v);
  return withKnown<Partial<Settings>>(raw, {}, {
    shell: isText,
    fontSize: isNumber,
    theme: (v) => v === "system" || v === "light" || v === "dark",
    sidebarWidth: isNumber,
    agentsHeight: isNumber,
    brain: (v) => isObject(v) && (v.enabled === undefined || typeof v.enabled === "boolean") && (v.vault === undefined || isText(v.vault)),
    ollama: (v) => isObject(v) && (v.url === undefined || isText(v.url)) && (v.model === undefined || isText(v.model)),
  });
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

export const SAVED_TAB_KEYS = ["key", "kind", "projectId", "agent", "here", "resume"] as const;
export const SAVED_TABS_KEYS = ["tabs", "layout", "activeGroupId"] as const;

/** The keys of a saved tabs value that this version does not know: of the value itself, and of each tab by its key. */
export interface TabsExtra {
  own: Record<string, unknown>;
  byKey: Map<string, Record<string, unknown>>;
}

export function tabsExtra(saved: unknown): TabsExtra {
  const byKey = new Map<string, Record<string, unknown>>();
  if (!isObject(saved)) return { own: {}, byKey };
  for (const t of Array.isArray(saved.tabs) ? saved.tabs : []) {
    if (!isObject(t) || !isText(t.key)) continue;
    const extra = unknownFields(t, SAVED_TAB_KEYS);
    if (Object.keys(extra).length) byKey.set(t.key, extra);
  }
  return { own: unknownFields(saved, SAVED_TABS_KEYS), byKey };
}

/** Brings back the saved tabs whose project still exists; null when the value is malformed. */
export function restoreTabs(saved: unknown, projects: Project[], kinds: TabKinds): RestoredTabs | null {
  if (!isObject(saved) || !Array.isArray(saved.tabs) || !isLayoutNode(saved.layout)) return null;
  const sessions: Session[] = [];
  for (const t of saved.tabs) {
    if (!isObject(t) || !isText(t.key)) return null;
    if (!isTabKind(kinds, t.kind)) return null;
    const projectId = isText(t.projectId) ? t.projectId : "";
    const project = projects.find((p) => p.id === projectId);
    const tab = kinds[t.kind];
    if (!project && !(tab.withoutProject && projectId === "")) continue;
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
