// Starting the built-in agent for a chat tab.
import { brainAgentCall, brainAgentInstructions, brainAgentTools, type Remote } from "../../../../lib/commands";
import { CLOSED_CHAT_SAVED, beforeQuit } from "../../../../lib/shell";
import { chatEnvironment, skillsHook } from "../../engine/environment";
import { itemsToKeep } from "../../engine/items";
import type { ChatEvent, ChatItem, ChatState, Decision, PageAgent, PageAgentContext } from "../../engine/types";
import { coreBridge, modelClient, projectRunner, type Bridge } from "./client";
import { scriptsFor } from "./scripts";
import { LocalAgentSession, type BrainTools } from "./session";
import { reduceLocal } from "./reduce";
import { isUuid, shellChatStore, type ChatStore, type StoredLocalChat } from "./store";
import { brainToolDefinition } from "./tools";

export const BRAIN_AGENT_NAME = "Agente local";

/** What the start needs from outside; tests give their own. */
export interface LocalAgentServices {
  bridge: Bridge;
  store: ChatStore;
  ensureConnected(remote: Remote): Promise<unknown>;
  skillsSection(cwd: string, remote: Remote | null): Promise<string | undefined>;
  readRoots(remote: Remote | null): Promise<string[]>;
  brainInstructions(vault: string, project?: string): Promise<string>;
  brainTools(): Promise<Record<string, unknown>[]>;
  brainCall(args: { vault: string; project?: string; agent: string; name: string; input: unknown }): Promise<string>;
  now(): number;
  newId(): string;
  /** Registers what runs as the window closes (the page's own registry when absent). */
  beforeQuit?: typeof beforeQuit;
}

export const defaultServices: LocalAgentServices = {
  bridge: coreBridge,
  store: shellChatStore,
  ensureConnected: (remote) => chatEnvironment().ensureConnected(remote),
  skillsSection: (cwd, remote) => skillsHook().section(cwd, remote),
  readRoots: async (remote) => skillsHook().folders(remote),
  brainInstructions: brainAgentInstructions,
  brainTools: brainAgentTools,
  brainCall: brainAgentCall,
  now: () => Date.now(),
  newId: () => crypto.randomUUID(),
};

/** Texts sent to a chat whose start failed, kept for its next start (session key to texts). */
const keptTexts = new Map<string, string[]>();

/** What a chat in mid-turn would show once interrupted: the items kept if the page went now. */
export function interruptedItems(state: ChatState, now: number): ChatItem[] {
  const started = state.timing.turnStartedAt ?? now;
  const open = { ...state, items: itemsToKeep(state.items) };
  return reduceLocal(open, { type: "agent/turn-end", durationMs: Math.max(0, now - started), interrupted: true } as ChatEvent).items;
}

const settle = <T>(p: Promise<T>): Promise<T | undefined> => p.then((v) => v, () => undefined);

/** The running agent of a tab: its session once the start is done, the texts sent before. */
export function startLocalAgent(ctx: PageAgentContext, services: LocalAgentServices = defaultServices): PageAgent & {
  ready: Promise<LocalAgentSession | null>;
} {
  const early = keptTexts.get(ctx.key) ?? [];
  keptTexts.delete(ctx.key);
  // The session from its construction on, so that a mode or model picked while it opens is
  // the one it tells the chat; texts wait until it is open.
  let session: LocalAgentSession | null = null;
  let opened = false;
  let mode: string | undefined;
  let model: string | undefined;
  const options = ctx.options;
  const remote = options.remote ?? null;
  // Once the tab is closed its chat state is gone; the turn in progress ends on a copy of it,
  // so that what is saved is the whole transcript.
  let detached: ChatState | null = null;
  const current = () => detached ?? ctx.state();
  const emit = (event: ChatEvent) => {
    if (detached) detached = reduceLocal(detached, event);
    else ctx.emit(event);
  };
  let saving: Promise<void> = Promise.resolve();
  const save = (saved: StoredLocalChat) => {
    saving = saving.then(() => services.store.save(saved)).catch(() => {});
  };
  // As the window closes, a turn in progress is kept as a close keeps it, and the saves are awaited.
  const offQuit = (services.beforeQuit ?? beforeQuit)(async () => {
    session?.keepNow();
    await saving;
  });
  /**
   * Once the chat is gone and its last save done, the close of the window has nothing more to wait
   * for, and the stored conversations are pruned again (its record may have gone with its project).
   */
  const release = () =>
    void saving.then(() => {
      offQuit();
      if (typeof window !== "undefined") window.dispatchEvent(new Event(CLOSED_CHAT_SAVED));
    });

  const begin = async (): Promise<LocalAgentSession | null> => {
    const stored = options.resume && isUuid(options.resume) ? settle(services.store.read(options.resume)) : Promise.resolve(undefined);
    const os = remote
      ? services.ensureConnected(remote).then((answer) => ((answer as { os?: string })?.os === "windows" ? "windows" : "posix") as "posix" | "windows")
      : Promise.resolve("posix" as const);
    const section = os.then(
      () => settle(services.skillsSection(options.cwd, remote)),
      () => undefined,
    );
    const brain = options.brain;
    const instructions = brain ? settle(services.brainInstructions(brain.vault, brain.project)) : Promise.resolve(undefined);
    const tools = brain ? settle(services.brainTools()) : Promise.resolve(undefined);
    let kind: "posix" | "windows";
    try {
      kind = await os;
    } catch (e) {
      if (!ctx.disposed()) {
        keptTexts.set(ctx.key, early.splice(0));
        emit({ type: "local/exit", code: -1, stderr: String(e), agent: options.agent });
      }
      return null;
    }
    const [chat, skills, brainText, brainList] = await Promise.all([stored, section, instructions, tools]);
    if (ctx.disposed()) {
      release();
      return null;
    }
    const joined = [skills, brainText].filter((t): t is string => typeof t === "string" && t.trim() !== "").join("\n\n");

    const sessionId = chat?.sessionId ?? (options.resume && isUuid(options.resume) ? options.resume : services.newId());
    // A resumed conversation keeps its model unless one was picked for this chat.
    const picked = model ?? (ctx.state().model !== undefined ? options.model : undefined);
    const chosen = picked || chat?.model || options.model || "";
    let brainTools: BrainTools | undefined;
    if (brain && Array.isArray(brainList) && brainList.length > 0) {
      brainTools = {
        tools: brainList.map(brainToolDefinition),
        call: (name, input) => services.brainCall({ vault: brain.vault, project: brain.project, agent: BRAIN_AGENT_NAME, name, input }),
      };
    }
    const s = new LocalAgentSession({
      sessionId,
      model: chosen,
      mode: mode ?? options.permissionMode ?? "manual",
      messages: chat?.messages ?? [],
      client: modelClient(options.baseUrl, services.bridge),
      runner: projectRunner(options.cwd, remote, services.bridge),
      scripts: scriptsFor(kind),
      emit: (event) => emit(event as ChatEvent),
      persist: (parts) => {
        save({ ...parts, items: itemsToKeep(current().items), updatedAt: services.now() });
        if (ctx.disposed()) release();
      },
      checkpoint: (parts) => {
        const now = services.now();
        save({ ...parts, items: interruptedItems(current(), now), updatedAt: now });
      },
      cwd: options.cwd,
      readRoots: () => services.readRoots(remote),
      instructions: joined || undefined,
      brain: brainTools,
      now: services.now,
    });
    session = s;
    await s.open((chat?.items ?? []) as ChatItem[]);
    if (ctx.disposed()) {
      s.interrupt();
      release();
      return null;
    }
    opened = true;
    for (const text of early.splice(0)) s.send(text);
    return s;
  };

  const ready = begin().catch(() => null);
  return {
    ready,
    send(text) {
      if (session && opened) session.send(text);
      else early.push(text);
    },
    answer(id: string, decision: Decision, reason?: string) {
      session?.answer(id, decision, reason);
    },
    interrupt() {
      early.length = 0;
      if (ctx.disposed()) {
        keptTexts.delete(ctx.key);
        // A question nobody answered is left out, as in what is kept within a turn.
        if (!detached) {
          const last = ctx.state();
          detached = { ...last, items: itemsToKeep(last.items) };
        }
        if (!session?.busy) release();
      }
      session?.interrupt();
    },
    setMode(next) {
      mode = next;
      session?.setMode(next);
    },
    setModel(next) {
      model = next;
      session?.setModel(next);
    },
  };
}
