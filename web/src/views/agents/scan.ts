// The agents panel's list: the agents the core finds inside local terminals,
// those a remote terminal's title announces, and the agents of open chats.
import { agentsScan, type AgentProcess } from "../../lib/commands";
import type { AgentEntry, AgentKind, Session } from "../../state/records";
import { LOCAL_MACHINE } from "../../state/records";
import type { Workspace } from "../../state/workspace";
import { chatAgents } from "../chat/agents";
import { atWork as pageAtWork } from "../../ui/atWork";

export const SCAN_EVERY_MS = 1500;
/** While nobody is at the window the core is asked at every tenth tick; the rows still follow the output at each. */
export const REST_SCAN_TICKS = 10;
/** An agent in a terminal counts as working while its last output is this recent. */
export const WORKING_WITHIN_MS = 2500;

export type ChatStatus = "starting" | "idle" | "working" | "awaiting" | "exited";

/**
 * Where the panel reads the chats: the status of a chat tab's chat (none
 * while it has no chat state) and a notice of every status change.
 */
export interface ChatStatusSource {
  statusOf(key: string): ChatStatus | undefined;
  subscribe(onChange: () => void): () => void;
}

/** Whether a person is at the window, and a notice each time that changes (ui/atWork). */
export interface PresenceSource {
  now(): boolean;
  subscribe(onChange: () => void): () => void;
}

/** What a scan reads besides the core's answer: the chats, each terminal's title and last output time by pty id, whether a person is at the window. */
export interface ScanSources {
  chats: ChatStatusSource;
  titles: ReadonlyMap<number, string>;
  lastOutput: ReadonlyMap<number, number>;
  presence?: PresenceSource;
}

/** The agent a terminal's title announces: the first in the list whose record reads it there. */
export function agentFromTitle(title: string): AgentKind | undefined {
  return chatAgents.find((a) => a.inTitle?.(title))?.id;
}

export interface ScanInput {
  found: AgentProcess[];
  sessions: Session[];
  current: AgentEntry[];
  titles: ReadonlyMap<number, string>;
  lastOutput: ReadonlyMap<number, number>;
  chatStatus: (key: string) => ChatStatus | undefined;
  now: number;
}

/** The agent of a program the core found in a terminal. */
const agentOfProgram = (program: string) => chatAgents.find((a) => a.program === program)?.id;

/** One scan's rows, from the core's answer and the page's own records. */
export function agentRows(input: ScanInput): AgentEntry[] {
  const { sessions, current, now } = input;
  const since = (key: string, kind: AgentKind) => current.find((a) => a.key === key && a.kind === kind)?.since ?? now;
  const listed: { ptyId: number; kind: AgentKind }[] = [];
  for (const f of input.found) {
    const kind = agentOfProgram(f.kind);
    if (kind) listed.push({ ptyId: f.ptyId, kind });
  }
  for (const s of sessions) {
    if (s.machineId === LOCAL_MACHINE || s.ptyId === undefined || s.exited) continue;
    const kind = agentFromTitle(input.titles.get(s.ptyId) ?? "");
    if (kind) listed.push({ ptyId: s.ptyId, kind });
  }
  const rows: AgentEntry[] = [];
  for (const { ptyId, kind } of listed) {
    const s = sessions.find((x) => x.ptyId === ptyId && !x.exited);
    if (!s) continue;
    const last = input.lastOutput.get(ptyId);
    const working = last !== undefined && now - last < WORKING_WITHIN_MS;
    rows.push({ key: s.key, kind, since: since(s.key, kind), status: working ? "working" : "idle" });
  }
  for (const s of sessions) {
    if (s.kind !== "chat" || !s.agent) continue;
    const status = input.chatStatus(s.key);
    if (!status || status === "exited") continue;
    const shown = status === "working" || status === "awaiting" ? status : "idle";
    rows.push({ key: s.key, kind: s.agent, since: since(s.key, s.agent), status: shown });
  }
  return rows;
}

/**
 * Scans every 1500 ms from now on, and at once whenever a chat's status
 * changes; the core is asked only while a terminal runs. While nobody is at
 * the window, the rows are worked out anew at each tick from the terminals
 * the core last found, and the core (which starts `ps`) is asked at every
 * REST_SCAN_TICKS-th tick and at once when a person comes back. A chat's own row follows its status straight away, with the
 * terminals of the latest answered scan: the core's answer can take seconds
 * on a busy machine, and the sidebar never lags the chat's header for it.
 */
export function installAgentScan(ws: Workspace, sources: ScanSources, scan: () => Promise<AgentProcess[]> = agentsScan): () => void {
  let running = false;
  let again = false;
  let stopped = false;
  let lastFound: AgentProcess[] = [];
  const show = () => {
    const s = ws.getState();
    s.setAgents(
      agentRows({
        found: lastFound,
        sessions: s.sessions,
        current: s.agents,
        titles: sources.titles,
        lastOutput: sources.lastOutput,
        chatStatus: (key) => sources.chats.statusOf(key),
        now: Date.now(),
      }),
    );
  };
  const run = async () => {
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
        // The core looks only inside terminals: with none running there is nothing to ask it.
        const terminals = ws.getState().sessions.some((x) => x.ptyId !== undefined && !x.exited);
        const found = terminals ? await scan().catch(() => [] as AgentProcess[]) : [];
        if (stopped) return;
        lastFound = Array.isArray(found) ? found : [];
        show();
      } while (again && !stopped);
    } finally {
      running = false;
    }
  };
  const offChats = sources.chats.subscribe(() => {
    if (stopped) return;
    show();
    void run();
  });
  const presence = sources.presence ?? pageAtWork;
  let ticks = 0;
  const offPresence = presence.subscribe(() => {
    if (stopped || !presence.now()) return;
    ticks = 0;
    void run();
  });
  const timer = setInterval(() => {
    if (presence.now() || ++ticks >= REST_SCAN_TICKS) {
      ticks = 0;
      void run();
    } else if (!running) show();
  }, SCAN_EVERY_MS);
  void run();
  return () => {
    stopped = true;
    clearInterval(timer);
    offChats();
    offPresence();
  };
}
