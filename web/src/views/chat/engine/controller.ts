// The chat controller: opens an agent for a tab, writes to it, answers its
// cards, interrupts it, changes its mode and model, notices its end and drops
// it when the tab closes. What each agent does with its lines and operations
// is its kind's (views/chat/agents/); this keeps the chat's life cycle: the
// core's process, its channel, its start and end, or an agent inside the page.
import { Channel } from "../../../lib/shell";
import { chatSend, chatStart, chatStop, projectFiles, type ChatOptions as CoreChatOptions } from "../../../lib/commands";
import { chatStates, chatStateOf, initialChatState } from "./store";
import { isBusy, isLocalEvent, openCard, reduceCommon, withTurnNotes } from "./reducer";
import { engineAgent, defaultAgentId } from "./agents";
import { errorText, isObject } from "./json";
import { chatEnvironment, skillsHook } from "./environment";
import { isValidResumeId, RESUME_ID_REFUSED } from "./resume";
import { jsonLines, type JsonLines } from "./lines";
import type { AgentChatContext, ChatEvent, ChatHandle, ChatOptions, ChatReducer, ChatState, Decision, ExitEvent, PermissionItem, QuestionItem } from "./types";

/** Session key to the handle of the tab's attached agent. */
export const chatHandles = new Map<string, ChatHandle>();

/** Session key to the pending or finished project file list. */
const fileLists = new Map<string, Promise<string[]>>();

/** Each handle's messages still waiting behind a skill's installation, as one chain in the order typed. */
const deliveries = new WeakMap<ChatHandle, Promise<void>>();

/** The channel each handle's agent lines arrive on. */
const channels = new WeakMap<ChatHandle, Channel<string>>();
/** What reads each handle's lines as JSON, in order. */
const readers = new WeakMap<ChatHandle, JsonLines>();

/** Ends reported before their chat_start answered: chat id to the end. */
const earlyExits = new Map<number, { code: number | null; stderr: string; outputClosed: boolean }>();
const EARLY_EXITS_KEPT = 64;

export const LOCAL_AGENT_MISSING = "El agente local todavía no está disponible.";

// Applying events.

/** The page's own events alone: the reducer of a tab whose agent is not known. */
const commonOnly: ChatReducer = (state, event) => (isLocalEvent(event) ? reduceCommon(state, event) : state);

function reducerFor(key: string): ChatReducer {
  const handle = chatHandles.get(key);
  return engineAgent(handle?.options.agent ?? defaultAgentId())?.reduce ?? commonOnly;
}

function store(key: string, next: ChatState, previous: ChatState): void {
  chatStates.setState({ [key]: next });
  const changeListener = chatEnvironment().onChange;
  if (changeListener) {
    try {
      changeListener(key, next, previous);
    } catch (e) {
      console.error(e);
    }
  }
  if (isBusy(previous.status) && !isBusy(next.status)) endStopCheck(key);
  if ((previous.status === "working" || previous.status === "awaiting") && next.status === "idle") importAfterTurn(key);
}

/** Runs the reducer for the key's agent and stores a changed state. */
export function applyChatEvent(key: string, event: ChatEvent): void {
  const old = chatStateOf(key);
  const base = old ?? initialChatState();
  const next = withTurnNotes(reducerFor(key)(base, event));
  if (next === old) return;
  store(key, next, base);
}

/** Replaces the key's chat state by `fn` of it, outside the reducers. */
function updateState(key: string, fn: (s: ChatState) => ChatState): void {
  const old = chatStateOf(key);
  if (!old) return;
  const next = fn(old);
  if (next !== old) store(key, next, old);
}

function importAfterTurn(key: string): void {
  const handle = chatHandles.get(key);
  if (!handle) return;
  const { cwd } = handle.options;
  const remote = handle.options.remote ?? null;
  skillsHook()
    .importAfterTurn(cwd, remote)
    .then(
      ({ imported, rejected }) => {
        if (chatHandles.get(key) !== handle) return;
        for (const skill of imported) applyChatEvent(key, { type: "local/notice", text: `Nueva skill disponible: /${skill.command ?? skill.id}` });
        for (const [name, reason] of rejected) {
          applyChatEvent(key, { type: "local/notice", text: `No se pudo guardar la skill «${name}»: ${reason}` });
        }
      },
      () => {},
    );
}

// Writing to the agent.

/** Writes one message to the key's agent as a compact JSON line, queued until the chat id is known. */
export function writeAgentLine(key: string, message: unknown): void {
  const handle = chatHandles.get(key);
  if (handle) writeLine(handle, message);
}

/** Writes to this handle's agent (not to whatever agent the tab has by then). */
function writeLine(handle: ChatHandle, message: unknown): void {
  if (handle.disposed) return;
  const text = JSON.stringify(message);
  if (handle.chatId === null) handle.queue.push(text);
  else chatSend(handle.chatId, text).catch(() => {});
}

// Opening.

/** Attaches an agent to the tab unless it has one; creates the chat state first when there is none. */
export function ensureChat(key: string, options: ChatOptions): void {
  if (chatHandles.has(key)) return;
  if (!chatStateOf(key)) store(key, initialChatState(), initialChatState());
  openChat(key, options);
}

/** The record the core's chat start reads: the agent's program, no server address. */
function coreOptions(options: ChatOptions, program: string): CoreChatOptions {
  const { baseUrl: _address, agent: _agent, ...rest } = options;
  return { ...rest, agent: program };
}

/** Attaches a new agent to the tab. */
export function openChat(key: string, options: ChatOptions): void {
  const handle: ChatHandle = { chatId: null, queue: [], disposed: false, options: { ...options } };
  const agent = options.agent ?? defaultAgentId();
  const kind = engineAgent(agent);
  const isCurrent = () => chatHandles.get(key) === handle && !handle.disposed;
  chatHandles.set(key, handle);

  if (options.resume !== undefined && !isValidResumeId(options.resume)) {
    applyChatEvent(key, { type: "local/exit", code: -1, stderr: RESUME_ID_REFUSED, agent });
    return;
  }
  if (!kind) {
    applyChatEvent(key, { type: "local/exit", code: -1, stderr: LOCAL_AGENT_MISSING });
    return;
  }

  const remote = options.remote ?? null;
  const program = kind.program;
  const connected: Promise<unknown> = remote && program !== undefined ? Promise.resolve().then(() => chatEnvironment().ensureConnected(remote)) : Promise.resolve();
  const context: AgentChatContext = {
    key,
    agent: kind.id,
    options: handle.options,
    emit: (event) => {
      if (isCurrent()) applyChatEvent(key, event);
    },
    state: () => chatStateOf(key) ?? initialChatState(),
    disposed: () => !isCurrent(),
    write: (message) => writeLine(handle, message),
    connected,
    // Earlier turns are shown when the chat showed nothing as it opened (not after a restart).
    showsItems: (chatStateOf(key)?.items.length ?? 0) > 0,
  };

  // An agent that runs inside the page is started at once.
  if (program === undefined) {
    try {
      handle.chat = kind.start(context);
    } catch (err) {
      applyChatEvent(key, { type: "local/exit", code: -1, stderr: errorText(err), agent });
    }
    return;
  }

  // A new process reports its cost from 0.
  updateState(key, (s) => (s.processCost === 0 ? s : { ...s, processCost: 0 }));
  const lines = jsonLines((line) => {
    if (isCurrent() && isObject(line)) handle.chat?.line?.(line);
  });
  const channel = new Channel<string>((message) => {
    if (isCurrent()) lines.push(message);
  });
  channel.onpart = (part) => {
    if (isCurrent()) lines.part(part);
  };
  channels.set(handle, channel);
  readers.set(handle, lines);

  const fail = (err: unknown) => {
    if (handle.chatId === null) closeChannel(handle);
    if (chatHandles.get(key) === handle) applyChatEvent(key, { type: "local/exit", code: -1, stderr: errorText(err), agent });
  };
  connected
    .then(async () => {
      const start = coreOptions(options, program);
      await handle.chat?.prepare?.(start);
      if (handle.disposed) return;
      const id = await chatStart(start, channel);
      if (handle.disposed || chatHandles.get(key) !== handle) {
        earlyExits.delete(id);
        chatStop(id).catch(() => {});
        return;
      }
      handle.chatId = id;
      const queued = handle.queue;
      handle.queue = [];
      for (const line of queued) chatSend(id, line).catch(() => {});
      const ended = earlyExits.get(id);
      if (ended) {
        earlyExits.delete(id);
        onChatExit(id, ended.code, ended.stderr, ended.outputClosed);
      }
    })
    .catch(fail);
  // Its lines arrive only once chat_start answered; what it asks of the connection step runs after the start's.
  handle.chat = kind.start(context);
}

// The tab's operations.

/** The user's message: shown at once, then delivered to the agent (restarting an ended chat). */
export function sendMessage(key: string, text: string): void {
  let handle = chatHandles.get(key);
  const state = chatStateOf(key);
  if (state?.status === "exited" && handle) {
    const options: ChatOptions = { ...handle.options };
    const resume = state.sessionId ?? handle.options.resume;
    if (resume !== undefined) options.resume = resume;
    chatHandles.delete(key);
    closeChannel(handle);
    openChat(key, options);
    handle = chatHandles.get(key);
  }
  applyChatEvent(key, { type: "local/user", text, at: Date.now() });
  if (!handle) return;
  const current = handle;
  const skill = skillsHook().command(text, current.options.cwd, current.options.remote ?? null);
  const earlier = deliveries.get(current);
  if (!skill && !earlier) {
    deliver(current, text);
    return;
  }
  // The skill installs at once; what the agent gets still goes in the order typed.
  const ready: Promise<{ text: string } | { err: unknown }> = skill
    ? skill.prepare().then(
        (prompt) => ({ text: prompt }),
        (err) => ({ err }),
      )
    : Promise.resolve({ text });
  const turn = (earlier ?? Promise.resolve())
    .then(() => ready)
    .then((r) => {
      if (chatHandles.get(key) !== current) return;
      if ("err" in r) applyChatEvent(key, { type: "local/error", text: errorText(r.err), idle: true });
      else deliver(current, r.text);
    })
    .catch((e) => console.error(e));
  deliveries.set(current, turn);
  turn.then(() => {
    if (deliveries.get(current) === turn) deliveries.delete(current);
  });
}

function deliver(handle: ChatHandle, text: string): void {
  handle.chat?.send(text);
}

/** The user's decision on a permission card; a card that can no longer be answered is left alone. */
export function answerPermission(key: string, item: PermissionItem, decision: Decision, reason?: string): void {
  const state = chatStateOf(key);
  if (!state || !openCard(state, item.id)) return;
  chatHandles.get(key)?.chat?.answer(item, decision, reason);
  applyChatEvent(key, { type: "local/answered", requestId: item.id, decision });
}

/** The user's answers to a question card. */
export function answerQuestion(key: string, item: QuestionItem, answers: Record<string, string>): void {
  const state = chatStateOf(key);
  if (!state || !openCard(state, item.id)) return;
  chatHandles.get(key)?.chat?.answerQuestion?.(item, answers);
  applyChatEvent(key, { type: "local/answered", requestId: item.id, decision: "allow", answers });
}

/** How long a process agent may leave an interrupt unanswered before the tab says so and offers to end the session. */
export const STOP_ANSWER_MS = 5000;

/** Each handle's pending look at whether its agent answered the interrupt. */
const stopChecks = new WeakMap<ChatHandle, ReturnType<typeof setTimeout>>();

export function interrupt(key: string): void {
  const handle = chatHandles.get(key);
  handle?.chat?.interrupt();
  // An agent inside the page ends its turn itself; a process may never answer.
  if (!handle || engineAgent(handle.options.agent ?? defaultAgentId())?.program === undefined || stopChecks.has(handle)) return;
  const state = chatStateOf(key);
  if (!state || !isBusy(state.status)) return;
  stopChecks.set(
    handle,
    setTimeout(() => {
      stopChecks.delete(handle);
      const now = chatStateOf(key);
      if (chatHandles.get(key) !== handle || handle.disposed || !now) return;
      applyChatEvent(key, { type: "local/stop-unanswered" });
    }, STOP_ANSWER_MS),
  );
}

/** A turn that ended answered its interrupt: its pending look is dropped, so that it never speaks of a later turn. */
function endStopCheck(key: string): void {
  const handle = chatHandles.get(key);
  const check = handle && stopChecks.get(handle);
  if (check === undefined) return;
  clearTimeout(check);
  stopChecks.delete(handle!);
}

/**
 * Ends the agent's process, as closing the tab does; the chat then shows the
 * session as ended and the next message starts it again. A start still
 * pending is dropped and its process stopped once it answers.
 */
export function endSession(key: string): void {
  const handle = chatHandles.get(key);
  if (!handle || handle.disposed) return;
  if (handle.chatId !== null) {
    chatStop(handle.chatId).catch(() => {});
    return;
  }
  handle.disposed = true;
  closeChannel(handle);
  applyChatEvent(key, { type: "local/exit", code: null, stderr: "", agent: handle.options.agent ?? defaultAgentId() });
}

export function setChatMode(key: string, mode: string): void {
  const handle = chatHandles.get(key);
  if (handle) {
    handle.options.permissionMode = mode;
    handle.chat?.setMode(mode);
  }
  applyChatEvent(key, { type: "local/mode", mode });
}

export function setChatModel(key: string, model: string): void {
  const handle = chatHandles.get(key);
  if (handle) {
    handle.options.model = model;
    handle.chat?.setModel(model);
  }
  applyChatEvent(key, { type: "local/model", model });
}

/** The project's file paths for "@" completion, asked once per tab (failures give an empty list, kept too). */
export function projectFileList(key: string): Promise<string[]> {
  const held = fileLists.get(key);
  if (held) return held;
  const handle = chatHandles.get(key);
  if (!handle) return Promise.resolve([]);
  const pending = projectFiles(handle.options.cwd, handle.options.remote ?? null).then(
    (files) => (Array.isArray(files) ? files : []),
    () => [],
  );
  fileLists.set(key, pending);
  return pending;
}

// Ending and closing.

function closeChannel(handle: ChatHandle): void {
  channels.get(handle)?.close();
  channels.delete(handle);
  readers.get(handle)?.close();
  readers.delete(handle);
}

/** A chat's process ended (the chat-exit event); `outputClosed` when it had stopped answering. */
export function onChatExit(id: number, code: number | null, stderr: string, outputClosed = false): void {
  let found = false;
  for (const [key, handle] of chatHandles) {
    if (handle.chatId !== id) continue;
    found = true;
    handle.chatId = null;
    const ended = () => {
      closeChannel(handle);
      handle.chat?.ended?.();
      const exit: ExitEvent = { type: "local/exit", code, stderr: typeof stderr === "string" ? stderr : "", agent: handle.options.agent ?? defaultAgentId() };
      if (outputClosed) exit.outputClosed = true;
      applyChatEvent(key, exit);
    };
    // The lines the agent wrote before it ended come first.
    const lines = readers.get(handle);
    if (lines) lines.whenRead(ended);
    else ended();
  }
  if (!found) {
    earlyExits.set(id, { code, stderr, outputClosed });
    if (earlyExits.size > EARLY_EXITS_KEPT) earlyExits.delete(earlyExits.keys().next().value as number);
  }
}

/** Drops the agents and chat states of tabs that are no longer open. */
export function disposeClosedChats(open: ReadonlySet<string>): void {
  for (const [key, handle] of [...chatHandles]) {
    if (open.has(key)) continue;
    handle.disposed = true;
    // An agent inside the page ends its turn; a process is stopped below.
    if (handle.chat && engineAgent(handle.options.agent ?? defaultAgentId())?.program === undefined) {
      try {
        handle.chat.interrupt();
      } catch (e) {
        console.error(e);
      }
    }
    if (handle.chatId !== null) chatStop(handle.chatId).catch(() => {});
    closeChannel(handle);
    chatHandles.delete(key);
  }
  for (const key of [...fileLists.keys()]) if (!open.has(key)) fileLists.delete(key);
  const states = chatStates.getState();
  const kept = Object.keys(states).filter((k) => open.has(k));
  if (kept.length === Object.keys(states).length) return;
  chatStates.setState(Object.fromEntries(kept.map((k) => [k, states[k]])), true);
}
