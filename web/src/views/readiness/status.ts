// What the interface knows of each agent on each machine and of the Ollama
// server: the checks that ask the core, the refreshes that ask only when the
// answer is stale, and the watches that follow a terminal command until the
// wanted state is reached.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { AgentStatus, OllamaModelInfo, OllamaStatus, Remote } from "../../lib/commands";
import type { Machine, Project } from "../../state/records";
import { LOCAL_MACHINE } from "../../state/records";
import type { OpenOptions } from "../../state/workspace";
import { chatAgent, defaultAgent } from "../chat/agents";
import {
  AGENT_FRESH_MS,
  DEFAULT_OLLAMA_ADDRESS,
  DETAILED_MODELS,
  OLLAMA_FRESH_MS,
  WATCH_INTERVAL_MS,
  WATCH_LONGEST_MS,
  ollamaState,
  statusKey,
  type KnownModel,
  type ProcessAgent,
} from "./agents";

export interface AgentStatusEntry {
  status?: AgentStatus;
  checking: boolean;
  checkedAt?: number;
}

export interface OllamaEntry {
  url: string;
  status?: Omit<OllamaStatus, "models"> & { models: KnownModel[] };
  checking: boolean;
  checkedAt?: number;
}

export interface ReadinessData {
  agents: Record<string, AgentStatusEntry>;
  ollama: OllamaEntry | null;
}

export type AgentAction = "install" | "login" | "logout";

/** What the store needs of the core and of the workspace. */
export interface ReadinessDeps {
  agentStatus(agent: string, remote: Remote | null): Promise<AgentStatus>;
  ollamaStatus(baseUrl: string): Promise<OllamaStatus>;
  ollamaShow(model: string, baseUrl: string): Promise<OllamaModelInfo>;
  ensureConnected(remote: Remote): Promise<unknown>;
  /** The shell kind learned by the latest connection to a remote, if any. */
  cachedOs(remote: Remote): "posix" | "windows" | undefined;
  machines(): Machine[];
  /** The current Ollama address setting (blank: the default). */
  ollamaUrl(): string | undefined;
  /** Opens a terminal tab of the project with a first command; the new tab's key. */
  openTerminal(project: Project, command: string): string | null;
  /** Whether the tab is still open and its terminal still running. */
  tabAlive(key: string): boolean;
  now(): number;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const failure = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

/** The remote of a machine id: none for this computer or a machine no longer listed. */
function remoteOfMachine(machines: Machine[], machineId: string): Remote | null {
  if (machineId === LOCAL_MACHINE) return null;
  const m = machines.find((x) => x.id === machineId);
  return m ? { target: m.target, port: m.port ?? null } : null;
}

/** The command of an action for an agent on a project's machine. */
export function actionCommand(agent: ProcessAgent, action: AgentAction, remote: Remote | null, os?: "posix" | "windows"): string {
  const a = chatAgent(agent) ?? defaultAgent;
  if (action === "install") return remote && os === "windows" && a.installWindows ? a.installWindows : a.install;
  if (action === "logout") return a.logout ?? "";
  return a.login?.(!!remote) ?? "";
}

export function createReadiness(deps: ReadinessDeps) {
  const store: StoreApi<ReadinessData> = createStore<ReadinessData>(() => ({ agents: {}, ollama: null }));
  // Per key: the number of the latest check started and of the latest one whose answer was stored.
  const started = new Map<string, number>();
  const answered = new Map<string, number>();
  const watches = new Map<string, () => void>();

  const currentAddress = () => {
    const url = deps.ollamaUrl()?.trim();
    return url ? url : DEFAULT_OLLAMA_ADDRESS;
  };

  const setAgent = (key: string, entry: AgentStatusEntry) =>
    store.setState((s) => ({ agents: { ...s.agents, [key]: entry } }));

  /** Asks one agent's status on one machine; an answer older than the one stored is dropped. */
  async function checkAgent(machineId: string, agent: ProcessAgent): Promise<AgentStatus | null> {
    const key = statusKey(machineId, agent);
    const mine = (started.get(key) ?? 0) + 1;
    started.set(key, mine);
    setAgent(key, { ...(store.getState().agents[key] ?? {}), checking: true });
    const remote = remoteOfMachine(deps.machines(), machineId);
    let status: AgentStatus;
    try {
      if (remote) await deps.ensureConnected(remote);
      status = await deps.agentStatus(agent, remote);
    } catch (e) {
      status = { installed: false, version: null, loggedIn: false, account: null, plan: null, error: failure(e) };
    }
    if (mine < (answered.get(key) ?? 0)) return null;
    answered.set(key, mine);
    setAgent(key, { status, checking: mine < (started.get(key) ?? 0), checkedAt: deps.now() });
    return status;
  }

  /** Checks unless a check is under way or a good answer is younger than `age`. */
  function refreshAgent(machineId: string, agent: ProcessAgent, age = AGENT_FRESH_MS): void {
    const e = store.getState().agents[statusKey(machineId, agent)];
    if (e?.checking) return;
    if (e?.status && !e.status.error && e.checkedAt !== undefined && deps.now() - e.checkedAt < age) return;
    void checkAgent(machineId, agent);
  }

  const setOllama = (entry: OllamaEntry) => store.setState({ ollama: entry });

  /** Asks the server's status, then the details of its first models. */
  async function checkOllama(address: string = currentAddress()): Promise<void> {
    const key = "ollama|" + address;
    const mine = (started.get(key) ?? 0) + 1;
    started.set(key, mine);
    const old = store.getState().ollama;
    setOllama({ ...(old && old.url === address ? old : { url: address }), url: address, checking: true });
    let status: OllamaStatus;
    try {
      status = await deps.ollamaStatus(address);
    } catch (e) {
      status = { reachable: false, version: null, models: [], detail: null, error: failure(e) };
    }
    const entry = store.getState().ollama;
    if (!entry || entry.url !== address || mine < (answered.get(key) ?? 0)) return;
    answered.set(key, mine);
    const stored: OllamaEntry["status"] = { ...status, models: status.models.map((m) => ({ ...m })) };
    setOllama({ url: address, status: stored, checking: mine < (started.get(key) ?? 0), checkedAt: deps.now() });
    if (!stored.models.length) return;
    const first = stored.models.slice(0, DETAILED_MODELS);
    const detailed = await Promise.all(
      first.map((m) =>
        deps.ollamaShow(m.name, address).then(
          (info) => ({ ...m, capabilities: Array.isArray(info.capabilities) ? info.capabilities : [] }),
          () => m,
        ),
      ),
    );
    const now = store.getState().ollama;
    if (!now || now.url !== address || now.status !== stored) return;
    setOllama({ ...now, status: { ...stored, models: [...detailed, ...stored.models.slice(DETAILED_MODELS)] } });
  }

  /** Checks the current address unless a check of it runs or a reachable answer is younger than `age`. */
  function refreshOllama(age = OLLAMA_FRESH_MS): void {
    const address = currentAddress();
    const e = store.getState().ollama;
    if (e && e.url === address) {
      if (e.checking) return;
      if (e.status?.reachable && e.checkedAt !== undefined && deps.now() - e.checkedAt < age) return;
    }
    void checkOllama(address);
  }

  /**
   * Every 3000 ms, while the tab lives and for at most 600000 ms, runs `check`
   * unless its previous check is still pending; stops when `done` says so.
   * A new watch under the same name replaces the running one.
   */
  function watch(name: string, tab: string, check: () => Promise<boolean>): void {
    watches.get(name)?.();
    const start = deps.now();
    let pending = false;
    const stop = () => {
      deps.clearInterval(handle);
      if (watches.get(name) === stop) watches.delete(name);
    };
    const handle = deps.setInterval(() => {
      if (pending) return;
      const last = !deps.tabAlive(tab) || deps.now() - start > WATCH_LONGEST_MS;
      pending = true;
      check().then(
        (reached) => {
          pending = false;
          if ((reached || last) && watches.get(name) === stop) stop();
        },
        () => {
          pending = false;
        },
      );
    }, WATCH_INTERVAL_MS);
    watches.set(name, stop);
  }

  /** Opens a terminal with the agent's install, log-in or log-out command and follows the status. */
  function runAgentAction(project: Project, agent: ProcessAgent, action: AgentAction): void {
    const remote = remoteOfMachine(deps.machines(), project.machineId);
    const command = actionCommand(agent, action, remote, remote ? deps.cachedOs(remote) : undefined);
    const tab = deps.openTerminal(project, command);
    if (!tab) return;
    watch(statusKey(project.machineId, agent), tab, async () => {
      const s = await checkAgent(project.machineId, agent);
      if (!s) return false;
      return action === "install" ? s.installed : action === "login" ? s.loggedIn : !s.loggedIn;
    });
  }

  /** Opens a terminal with an Ollama command and follows the server until it is ready. */
  function runOllamaAction(project: Project, command: string): void {
    const tab = deps.openTerminal(project, command);
    if (!tab) return;
    watch("ollama", tab, async () => {
      await checkOllama();
      return ollamaState(store.getState().ollama?.status) === "ready";
    });
  }

  return { store, checkAgent, refreshAgent, checkOllama, refreshOllama, runAgentAction, runOllamaAction, currentAddress };
}

export type Readiness = ReturnType<typeof createReadiness>;

/** The options with which an action's terminal opens: to the right of the active group, the command typed in. */
export const terminalWith = (command: string): OpenOptions => ({ kind: "terminal", split: "right", command });
