// What readiness each state of an agent means, and the rules for Ollama
// addresses, model sizes and the default model. The agents themselves, with
// their install and log-in commands, are the chat view's records.
import type { AgentStatus, OllamaStatus } from "../../lib/commands";
import { localModelAgent } from "../chat/agents";

/** The id of an agent that runs as a process (its record has a program): its status is asked of the core. */
export type ProcessAgent = string;

export const DEFAULT_OLLAMA_ADDRESS = "http://localhost:11434";
export const OLLAMA_PORT = 11434;
export const SUGGESTED_MODEL = "qwen3-coder";
export const OLLAMA_PULL = `ollama pull ${SUGGESTED_MODEL}`;
export const AGENT_FRESH_MS = 60000;
export const OLLAMA_FRESH_MS = 30000;
export const WATCH_INTERVAL_MS = 3000;
export const WATCH_LONGEST_MS = 600000;
export const DETAILED_MODELS = 30;

export type AgentState = "checking" | "unreachable" | "missing" | "logged-out" | "ready";
export type OllamaState = "checking" | "error" | "ready" | "no-models" | "unreachable";

export function agentState(status: AgentStatus | undefined): AgentState {
  if (!status) return "checking";
  if (status.error) return "unreachable";
  if (!status.installed) return "missing";
  if (!status.loggedIn) return "logged-out";
  return "ready";
}

export function ollamaState(status: OllamaStatus | undefined): OllamaState {
  if (!status) return "checking";
  if (status.error) return "error";
  if (status.reachable) return status.models.length > 0 ? "ready" : "no-models";
  return "unreachable";
}

export type Tone = "faint" | "green" | "orange" | "red";

/** The settings row's label and colour of an agent state. */
export const AGENT_ROW: Record<AgentState, { label: string; tone: Tone }> = {
  checking: { label: "Comprobando…", tone: "faint" },
  ready: { label: "Sesión iniciada", tone: "green" },
  "logged-out": { label: "Sin sesión", tone: "orange" },
  missing: { label: "No instalado", tone: "faint" },
  unreachable: { label: "Sin conexión", tone: "red" },
};

/** The picker card's label and colour of an agent state. */
export const AGENT_CARD: Record<AgentState, { label: string; tone: Tone }> = {
  ...AGENT_ROW,
  ready: { label: "Listo", tone: "green" },
};

/** The settings row's label and colour of an Ollama state. */
export const OLLAMA_ROW: Record<OllamaState, { label: string; tone: Tone }> = {
  checking: { label: "Comprobando…", tone: "faint" },
  ready: { label: "Conectado", tone: "green" },
  "no-models": { label: "Sin modelos", tone: "orange" },
  unreachable: { label: "Sin respuesta", tone: "faint" },
  error: { label: "Sin conexión", tone: "red" },
};

/** The picker card's label and colour of an Ollama state. */
export const OLLAMA_CARD: Record<OllamaState, { label: string; tone: Tone }> = {
  ...OLLAMA_ROW,
  ready: { label: "Listo", tone: "green" },
  unreachable: { label: "Sin Ollama", tone: "faint" },
};

const SCHEME = /^([A-Za-z]+):\/\//;

/**
 * The address to store for what the user typed: trimmed, without trailing
 * "/", "http://" put in front when it has no scheme, and ":11434" appended
 * when its authority (up to the first "/" after the scheme) has no port.
 */
export function normalizeOllamaAddress(typed: string): string {
  let text = typed.trim().replace(/\/+$/, "");
  if (!text) return DEFAULT_OLLAMA_ADDRESS;
  if (!SCHEME.test(text)) text = "http://" + text;
  const scheme = SCHEME.exec(text)![0];
  const rest = text.slice(scheme.length);
  const slash = rest.indexOf("/");
  const authority = slash < 0 ? rest : rest.slice(0, slash);
  const path = slash < 0 ? "" : rest.slice(slash);
  if (/:\d+$/.test(authority)) return text;
  return scheme + authority + ":" + OLLAMA_PORT + path;
}

/** True for an address of this computer: the loopback name, 127.0.0.1 or [::1] over HTTP(S). */
export function isLocalAddress(address: string): boolean {
  return /^https?:\/\/(localhost|127\.0\.0\.1|\[::1\])(:|\/|$)/i.test(address);
}

/** The address as shown: without the HTTP(S) scheme and trailing "/". */
export function shownAddress(address: string): string {
  return address.replace(/^https?:\/\//i, "").replace(/\/+$/, "");
}

/** A model size: "4.7 GB", "26 GB", "274 MB"; nothing for an absent or zero size. */
export function formatModelSize(bytes: number | null | undefined): string {
  if (!bytes) return "";
  const gb = bytes / 1e9;
  if (gb >= 1) return (gb >= 10 ? Math.round(gb).toString() : gb.toFixed(1)) + " GB";
  return Math.round(bytes / 1e6) + " MB";
}

/** A model of the list, with its capabilities once they are known. */
export interface KnownModel {
  name: string;
  size: number;
  parameterSize: string | null;
  family: string | null;
  capabilities?: string[];
}

/** Known to lack tools: its capabilities are known and "tools" is not among them. */
export const lacksTools = (m: KnownModel) => !!m.capabilities && !m.capabilities.includes("tools");

/** The stored model when listed; else the first not known to lack tools; else the first. */
export function pickDefaultModel(models: KnownModel[], stored?: string): string | null {
  if (stored && models.some((m) => m.name === stored)) return stored;
  return (models.find((m) => !lacksTools(m)) ?? models[0])?.name ?? null;
}

/** True when the server lists the model; a name without a tag names its ":latest", as the server reads it. */
export const listsModel = (models: KnownModel[], name: string) => models.some((m) => m.name === name || m.name === name + ":latest");

/**
 * The model a local chat uses: the one it has (or was picked) while the
 * server lists it, else the default model among the server's; while the
 * server's list is not known (or is empty), the one it has, else the stored default.
 */
export function serverModel(models: KnownModel[] | undefined, chosen: string | undefined, stored: string | undefined): string | undefined {
  if (!models?.length) return chosen ?? stored;
  if (chosen && listsModel(models, chosen)) return chosen;
  return pickDefaultModel(models, stored) ?? undefined;
}

/** "1 modelo", "3 modelos". */
export const modelCount = (n: number) => `${n} ${n === 1 ? "modelo" : "modelos"}`;

/** The key of an agent's status on a machine: "{machineId}:{agent}". */
export const statusKey = (machineId: string, agent: string) => `${machineId}:${agent}`;

/** The install command of Ollama: Homebrew on a Mac, else its published script. */
export const ollamaInstallCommand = (userAgent: string) =>
  /Mac/.test(userAgent) ? "brew install ollama && brew services start ollama" : localModelAgent.install;

/** A picker card's status line and state. */
export interface PickerLine {
  state: AgentState | OllamaState;
  line: string;
  tone: Tone;
}

/** The picker line of a process agent: its label; for "ready" the account, else the plan, else "Sesión iniciada". */
export function agentPickerLine(status: AgentStatus | undefined): PickerLine {
  const state = agentState(status);
  const { label, tone } = AGENT_CARD[state];
  const line = state === "ready" ? status!.account || status!.plan || "Sesión iniciada" : label;
  return { state, line, tone };
}

/** The picker line of the local agent: its label; for "ready" the model count and the shown address. */
export function ollamaPickerLine(status: OllamaStatus | undefined, address: string): PickerLine {
  const state = ollamaState(status);
  const { label, tone } = OLLAMA_CARD[state];
  const line = state === "ready" ? `${modelCount(status!.models.length)} · ${shownAddress(address)}` : label;
  return { state, line, tone };
}

/** The local chat's model menu: each model's name, with its parameter size, size and "sin herramientas, solo chat" when it lacks tools. */
export function localModelMenu(models: KnownModel[]): { key: string; name: string; tag: string }[] {
  return models.map((m) => ({
    key: m.name,
    name: m.name,
    tag: [m.parameterSize, formatModelSize(m.size), lacksTools(m) ? "sin herramientas, solo chat" : null].filter(Boolean).join(" · "),
  }));
}
