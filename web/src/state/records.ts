// The interface's shared records and the small helpers around them.

export type MachineId = string;
/** An agent's id, one of the chat view's list of agents. */
export type AgentKind = string;

/** A remote machine reached over ssh. */
export interface Machine {
  id: string;
  name: string;
  target: string;
  port?: number;
}

/** A project folder on a machine ("local" is this computer). */
export interface Project {
  id: string;
  name: string;
  path: string;
  machineId: MachineId;
  color: string;
  lastAgent?: AgentKind;
  lastHere?: boolean;
  brainFolder?: string;
}

/** A conversation that can be resumed. */
export interface ChatRecord {
  sessionId: string;
  projectId: string;
  title: string;
  updatedAt: number;
  agent?: AgentKind;
  here?: boolean;
}

/**
 * The names of the kinds of tab. A view that brings a kind adds its name from
 * its own tab.ts: `declare module "../../state/records" { interface SessionKinds { name: true } }`.
 */
export interface SessionKinds {}
export type SessionKind = keyof SessionKinds & string;

/** One open tab. */
export interface Session {
  key: string;
  kind: SessionKind;
  title: string;
  cwd: string;
  machineId: MachineId;
  projectId: string;
  exited: boolean;
  command?: string;
  resume?: string;
  agent?: AgentKind;
  here?: boolean;
  ptyId?: number;
}

export type ThemeSetting = "system" | "light" | "dark";
export type Theme = "light" | "dark";

export interface Settings {
  shell: string;
  fontSize: number;
  theme: ThemeSetting;
  sidebarWidth: number;
  agentsHeight: number;
  brain?: { enabled?: boolean; vault?: string };
  ollama?: { url?: string; model?: string };
}

/** One row of the agents panel. */
export interface AgentEntry {
  key: string;
  kind: AgentKind;
  since: number;
  status: "working" | "idle" | "awaiting";
}

export const LOCAL_MACHINE = "local";

export const PALETTE = [
  "#e06c75", "#d19a66", "#c9a227", "#7fb069", "#3fa796",
  "#4ea1d3", "#5c7cfa", "#9b6bd6", "#c96bb0", "#e8784d",
] as const;

export const DEFAULT_SETTINGS: Settings = {
  shell: "",
  fontSize: 13,
  theme: "system",
  sidebarWidth: 260,
  agentsHeight: 200,
};

/** A random version-4 UUID in lower-case canonical form. */
export function newId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const b = new Uint8Array(16);
  crypto.getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** The colour of a name that has none: a 31-based hash over UTF-16 codes into the palette. */
export function colorFromName(name: string): string {
  let h = 0;
  for (const ch of name) {
    h = (Math.imul(h, 31) + ch.charCodeAt(0)) | 0;
  }
  return PALETTE[Math.abs(h) % PALETTE.length];
}

export function randomColor(): string {
  return PALETTE[Math.floor(Math.random() * PALETTE.length)];
}

/** The last non-empty piece between "/" separators; the path itself when it has none. */
export function lastComponent(path: string): string {
  const parts = path.split("/").filter((p) => p.length > 0);
  return parts.length ? parts[parts.length - 1] : path;
}

/** The first letter or digit of a title in upper case, "?" when there is none. */
export function avatarLetter(title: string): string {
  const m = title.match(/[\p{L}\p{N}]/u);
  return m ? m[0].toUpperCase() : "?";
}
