// The chat controller: opens an agent for a tab, writes to it, answers its
// cards, interrupts it, changes its mode and model, notices its end and drops
// it when the tab closes. claude and codex run as core processes; an agent
// that runs inside the page (the built-in local agent) registers itself.
import { Channel } from "../../../lib/shell";
import {
  brainAgentInstructions,
  chatSend,
  chatStart,
  chatStop,
  claudeTranscript,
  projectFiles,
  type ChatOptions as CoreChatOptions,
} from "../../../lib/commands";
import { chatStates, chatStateOf, initialChatState, planLimits } from "./store";
import { isLocalEvent, openCard, reduceCommon } from "./reducer";
import {
  controlRequest,
  controlResponse,
  itemsFromTranscript,
  modeAfterAlways,
  permissionAnswer,
  questionAnswer,
  reduceClaude,
  stripHerePrefix,
  userTurn,
} from "./claude";
import {
  APPROVAL_METHODS,
  CHAT_CLOSED,
  CLIENT_INFO,
  CODEX_ENDED,
  DECISIONS,
  errorReply,
  itemsFromTurns,
  notification,
  reduceCodex,
  request as rpcRequest,
  resultReply,
  threadParams,
  turnParams,
} from "./codex";
import { claudeLimits, codexLimits } from "./limits";
import { errorText, isObject, list, obj, str, type Json } from "./json";
import { chatEnvironment, skillsHook } from "./environment";
import { isValidResumeId, RESUME_ID_REFUSED } from "./resume";
import type {
  ChatEvent,
  ChatHandle,
  ChatOptions,
  ChatReducer,
  ChatState,
  CodexBookkeeping,
  Decision,
  PageAgentKind,
  PermissionItem,
  QuestionItem,
} from "./types";

/** Session key to the handle of the tab's attached agent. */
export const chatHandles = new Map<string, ChatHandle>();

/** Session key to the pending or finished project file list. */
const fileLists = new Map<string, Promise<string[]>>();

/** Each handle's messages still waiting behind a skill's installation, as one chain in the order typed. */
const deliveries = new WeakMap<ChatHandle, Promise<void>>();

/** The channel each handle's agent lines arrive on. */
const channels = new WeakMap<ChatHandle, Channel<string>>();

/** Ends reported before their chat_start answered: chat id to the end. */
const earlyExits = new Map<number, { code: number | null; stderr: string }>();
const EARLY_EXITS_KEPT = 64;

const pageAgents = new Map<string, PageAgentKind>();

/** Registers an agent that runs inside the page under its agent id (for example "local"). */
export function registerPageAgent(agent: string, kind: PageAgentKind): void {
  pageAgents.set(agent, kind);
}

export const LOCAL_AGENT_MISSING = "El agente local todavía no está disponible.";

// Applying events.

/** True for agents that run inside the page rather than as a core process. */
const inPage = (agent: string | undefined) => agent !== undefined && agent !== "claude" && agent !== "codex";

function reducerFor(key: string): ChatReducer {
  const handle = chatHandles.get(key);
  const agent = handle?.options.agent;
  if (inPage(agent)) {
    const kind = pageAgents.get(agent as string);
    return (state, event) => (isLocalEvent(event) ? reduceCommon(state, event) : kind ? kind.reduce(state, event) : state);
  }
  if (agent === "codex") return reduceCodex;
  return reduceClaude;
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
  if ((previous.status === "working" || previous.status === "awaiting") && next.status === "idle") importAfterTurn(key);
}

/** Runs the reducer for the key's agent and stores a changed state. */
export function applyChatEvent(key: string, event: ChatEvent): void {
  const old = chatStateOf(key);
  const base = old ?? initialChatState();
  const next = reducerFor(key)(base, event);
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

function newBookkeeping(options: ChatOptions): CodexBookkeeping {
  const book: CodexBookkeeping = {
    nextId: 1,
    pending: new Map(),
    approvals: new Map(),
    waiting: [],
    mode: options.permissionMode ?? "manual",
  };
  if (options.model !== undefined) book.model = options.model;
  return book;
}

/** The record the core's chat start reads: no server address, no "local". */
function coreOptions(options: ChatOptions): CoreChatOptions {
  const { baseUrl: _address, agent, ...rest } = options;
  const out: CoreChatOptions = { ...rest };
  if (agent === "claude" || agent === "codex") out.agent = agent;
  return out;
}

/** Attaches a new agent to the tab. */
export function openChat(key: string, options: ChatOptions): void {
  const handle: ChatHandle = { chatId: null, queue: [], disposed: false, options: { ...options } };
  const agent = options.agent ?? "claude";
  const isCurrent = () => chatHandles.get(key) === handle && !handle.disposed;

  if (options.resume !== undefined && !isValidResumeId(options.resume)) {
    chatHandles.set(key, handle);
    applyChatEvent(key, { type: "local/exit", code: -1, stderr: RESUME_ID_REFUSED, agent });
    return;
  }

  if (inPage(agent)) {
    chatHandles.set(key, handle);
    const kind = pageAgents.get(agent);
    if (!kind) {
      applyChatEvent(key, { type: "local/exit", code: -1, stderr: LOCAL_AGENT_MISSING });
      return;
    }
    try {
      handle.local = kind.start({
        key,
        options: handle.options,
        emit: (event) => {
          if (isCurrent()) applyChatEvent(key, event);
        },
        state: () => chatStateOf(key) ?? initialChatState(),
        disposed: () => !isCurrent(),
      });
    } catch (err) {
      applyChatEvent(key, { type: "local/exit", code: -1, stderr: errorText(err), agent });
    }
    return;
  }

  if (agent === "codex") handle.codex = newBookkeeping(options);
  chatHandles.set(key, handle);
  // A new process reports its cost from 0.
  updateState(key, (s) => (s.processCost === 0 ? s : { ...s, processCost: 0 }));

  const here = options.here === true;
  const channel = new Channel<string>((message) => {
    if (!isCurrent()) return;
    let line: unknown;
    try {
      line = JSON.parse(message);
    } catch {
      return;
    }
    if (!isObject(line)) return;
    if (agent === "codex") codexIntake(key, handle, line);
    else claudeIntake(key, handle, line, here);
  });
  channels.set(handle, channel);

  const remote = options.remote ?? null;
  const connected = remote ? Promise.resolve().then(() => chatEnvironment().ensureConnected(remote)) : Promise.resolve();
  const fail = (err: unknown) => {
    if (handle.chatId === null) closeChannel(handle);
    if (chatHandles.get(key) === handle) applyChatEvent(key, { type: "local/exit", code: -1, stderr: errorText(err), agent });
  };

  // claude's skills section is prepared beside the connection step.
  const skills = agent === "claude" ? skillsHook().section(options.cwd, remote, connected).catch(() => undefined) : undefined;
  connected
    .then(async () => {
      const start = coreOptions(options);
      if (agent === "claude") {
        const section = await skills;
        if (section) start.systemPrompt = section;
        else delete start.systemPrompt;
      }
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
        onChatExit(id, ended.code, ended.stderr);
      }
    })
    .catch(fail);

  // Earlier turns are shown when the chat showed nothing as it opened (not after a restart).
  const showsItems = (chatStateOf(key)?.items.length ?? 0) > 0;
  if (agent === "codex") {
    connected.then(
      () => codexStartUp(key, handle, !showsItems),
      () => {},
    );
  } else if (options.resume !== undefined && !showsItems) {
    const resume = options.resume;
    connected
      .then(() => claudeTranscript(here ? "/" : options.cwd, resume, here ? null : remote))
      .then(
        (text) => {
          if (typeof text !== "string" || !text || chatHandles.get(key) !== handle) return;
          applyChatEvent(key, { type: "local/history", items: itemsFromTranscript(text) });
        },
        () => {},
      );
  }
}

// claude.

function claudeIntake(key: string, handle: ChatHandle, raw: Json, here: boolean): void {
  let line = raw;
  if (here) {
    line = stripHerePrefix(line);
    const request = obj(line.request);
    const tool = request.tool_name;
    if (
      line.type === "control_request" &&
      request.subtype === "can_use_tool" &&
      (tool === "Edit" || tool === "Write") &&
      chatStateOf(key)?.permissionMode === "acceptEdits" &&
      typeof line.request_id === "string"
    ) {
      writeLine(handle, controlResponse(line.request_id, { behavior: "allow", updatedInput: isObject(request.input) ? request.input : {} }));
      return;
    }
  }
  if (line.type === "rate_limit_event") {
    if ((handle.options.agent ?? "claude") === "claude") {
      const limits = claudeLimits(line, Date.now());
      if (limits) planLimits.setState({ claude: limits });
    }
    return;
  }
  applyChatEvent(key, line);
}

// codex: the JSON-RPC client.

/** Sends a request to the handle's codex; settles with its result or rejects with the error's message. */
function codexRequest(handle: ChatHandle, method: string, params: unknown): Promise<unknown> {
  const book = handle.codex;
  if (!book || handle.disposed) return Promise.reject(CHAT_CLOSED);
  const id = book.nextId++;
  return new Promise((resolve, reject) => {
    book.pending.set(id, { resolve, reject });
    writeLine(handle, rpcRequest(id, method, params));
  });
}

function codexIntake(key: string, handle: ChatHandle, line: Json): void {
  const book = handle.codex;
  if (!book) return;
  const hasId = line.id !== undefined && line.id !== null;
  const method = str(line.method);
  if (hasId && method === undefined) {
    const waiter = typeof line.id === "number" ? book.pending.get(line.id) : undefined;
    if (!waiter) return;
    book.pending.delete(line.id as number);
    if (line.error !== undefined && line.error !== null) waiter.reject(str(obj(line.error).message) ?? errorText(line.error));
    else waiter.resolve(line.result);
    return;
  }
  if (hasId && method !== undefined) {
    if (APPROVAL_METHODS.has(method)) {
      book.approvals.set(String(line.id), line.id as string | number);
      applyChatEvent(key, line);
    } else {
      writeLine(handle, errorReply(line.id));
    }
    return;
  }
  if (method === "account/rateLimits/updated") {
    const next = codexLimits(obj(line.params).rateLimits, planLimits.getState().codex, Date.now());
    if (next !== planLimits.getState().codex) planLimits.setState({ codex: next });
    return;
  }
  if (method === "turn/started") {
    const turnId = str(obj(obj(line.params).turn).id);
    if (turnId !== undefined) book.turnId = turnId;
  }
  applyChatEvent(key, line);
}

/** The developer instructions: the skills section and the brain's instructions, the non-blank ones joined. */
async function developerInstructions(options: ChatOptions): Promise<string | undefined> {
  const brain = options.brain;
  const [skills, brainText] = await Promise.all([
    skillsHook()
      .section(options.cwd, options.remote ?? null)
      .catch(() => undefined),
    brain ? brainAgentInstructions(brain.vault, brain.project).catch(() => undefined) : Promise.resolve(undefined),
  ]);
  const texts = [skills, brainText].filter((t): t is string => typeof t === "string" && t.trim() !== "");
  return texts.length ? texts.join("\n\n") : undefined;
}

async function codexStartUp(key: string, handle: ChatHandle, replay: boolean): Promise<void> {
  const stillOurs = () => chatHandles.get(key) === handle && !handle.disposed;
  try {
    await codexRequest(handle, "initialize", { clientInfo: CLIENT_INFO, capabilities: null });
    writeLine(handle, notification("initialized"));
    codexRequest(handle, "model/list", {}).then(
      (result) => {
        const models = list(obj(result).data)
          .filter((m) => isObject(m) && m.hidden !== true && typeof m.model === "string")
          .map((m) => {
            const x = m as Json;
            const option: { key: string; name: string; tag?: string } = { key: x.model as string, name: str(x.displayName) ?? (x.model as string) };
            if (typeof x.description === "string") option.tag = x.description;
            return option;
          });
        if (stillOurs()) applyChatEvent(key, { type: "local/models", models });
      },
      () => {},
    );
    codexRequest(handle, "account/rateLimits/read", null).then(
      (result) => {
        const next = codexLimits(obj(result).rateLimits, planLimits.getState().codex, Date.now());
        if (next !== planLimits.getState().codex) planLimits.setState({ codex: next });
      },
      () => {},
    );
    const book = handle.codex;
    if (!book || !stillOurs()) return;
    const { options } = handle;
    const instructions = await developerInstructions(options);
    if (!stillOurs()) return;
    const resume = options.resume;
    const params = threadParams(options.cwd, book.mode, book.model, instructions, resume);
    const result = obj(await codexRequest(handle, resume !== undefined ? "thread/resume" : "thread/start", params));
    if (!stillOurs() || !handle.codex) return;
    const thread = obj(result.thread);
    const threadId = str(thread.id);
    if (threadId === undefined) throw new Error("codex no dio un hilo");
    handle.codex.threadId = threadId;
    const session: ChatEvent = { type: "local/session", sessionId: threadId };
    if (typeof result.model === "string") session.model = result.model;
    if (typeof result.cwd === "string") session.cwd = result.cwd;
    // A chat that showed items already (restarted after its process ended) gets no second copy.
    if (resume !== undefined && replay) {
      session.items = itemsFromTurns(thread.turns, (t) => skillsHook().commandFromText(t));
    }
    applyChatEvent(key, session);
    const waiting = handle.codex.waiting;
    handle.codex.waiting = [];
    for (const text of waiting) codexTurn(key, handle, text);
  } catch (err) {
    if (chatHandles.get(key) === handle) applyChatEvent(key, { type: "local/error", text: errorText(err), idle: true });
  }
}

function codexTurn(key: string, handle: ChatHandle, text: string): void {
  const book = handle.codex;
  if (!book) return;
  if (book.threadId === undefined) {
    book.waiting.push(text);
    return;
  }
  const roots = skillsHook().root(handle.options.remote ?? null);
  codexRequest(handle, "turn/start", turnParams(book.threadId, text, book.mode, book.model, roots ? [roots] : [])).then(
    (result) => {
      const turnId = str(obj(obj(result).turn).id);
      if (turnId !== undefined && handle.codex) handle.codex.turnId = turnId;
    },
    (err) => {
      if (chatHandles.get(key) === handle) applyChatEvent(key, { type: "local/error", text: errorText(err), idle: true });
    },
  );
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
    deliver(key, current, text);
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
      else deliver(key, current, r.text);
    })
    .catch((e) => console.error(e));
  deliveries.set(current, turn);
  turn.then(() => {
    if (deliveries.get(current) === turn) deliveries.delete(current);
  });
}

function deliver(key: string, handle: ChatHandle, text: string): void {
  if (handle.local) handle.local.send(text);
  else if (handle.codex) codexTurn(key, handle, text);
  else if (!inPage(handle.options.agent)) writeLine(handle, userTurn(text));
}

/** The user's decision on a permission card; a card that can no longer be answered is left alone. */
export function answerPermission(key: string, item: PermissionItem, decision: Decision, reason?: string): void {
  const state = chatStateOf(key);
  if (!state || !openCard(state, item.id)) return;
  const handle = chatHandles.get(key);
  if (handle?.local) handle.local.answer(item.id, decision, reason);
  else if (handle?.codex) {
    const id = handle.codex.approvals.get(item.id) ?? item.id;
    handle.codex.approvals.delete(item.id);
    writeAgentLine(key, resultReply(id, { decision: DECISIONS[decision] }));
  } else if (handle) {
    writeAgentLine(key, controlResponse(item.id, permissionAnswer(item, decision, reason)));
    // "Aceptar ediciones en esta sesión" switches claude's mode: the chat shows the new one.
    const mode = decision === "always" ? modeAfterAlways(item.suggestions) : undefined;
    if (mode !== undefined) {
      handle.options.permissionMode = mode;
      applyChatEvent(key, { type: "local/mode", mode });
    }
  }
  applyChatEvent(key, { type: "local/answered", requestId: item.id, decision });
}

/** The user's answers to a question card. */
export function answerQuestion(key: string, item: QuestionItem, answers: Record<string, string>): void {
  const state = chatStateOf(key);
  if (!state || !openCard(state, item.id)) return;
  if (chatHandles.has(key)) writeAgentLine(key, controlResponse(item.id, questionAnswer(item, answers)));
  applyChatEvent(key, { type: "local/answered", requestId: item.id, decision: "allow", answers });
}

export function interrupt(key: string): void {
  const handle = chatHandles.get(key);
  if (!handle) return;
  if (handle.local) handle.local.interrupt();
  else if (handle.codex) {
    const { threadId, turnId } = handle.codex;
    if (threadId !== undefined && turnId !== undefined) codexRequest(handle, "turn/interrupt", { threadId, turnId }).catch(() => {});
  } else if (!inPage(handle.options.agent)) writeAgentLine(key, controlRequest({ subtype: "interrupt" }));
}

export function setChatMode(key: string, mode: string): void {
  const handle = chatHandles.get(key);
  if (handle) {
    handle.options.permissionMode = mode;
    if (handle.local) handle.local.setMode(mode);
    else if (handle.codex) handle.codex.mode = mode;
    else if (!inPage(handle.options.agent)) writeAgentLine(key, controlRequest({ subtype: "set_permission_mode", mode }));
  }
  applyChatEvent(key, { type: "local/mode", mode });
}

export function setChatModel(key: string, model: string): void {
  const handle = chatHandles.get(key);
  if (handle) {
    handle.options.model = model;
    if (handle.local) handle.local.setModel(model);
    else if (handle.codex) handle.codex.model = model;
    else if (!inPage(handle.options.agent)) writeAgentLine(key, controlRequest({ subtype: "set_model", model }));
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
}

/** A chat's process ended (the chat-exit event). */
export function onChatExit(id: number, code: number | null, stderr: string): void {
  let found = false;
  for (const [key, handle] of chatHandles) {
    if (handle.chatId !== id) continue;
    found = true;
    handle.chatId = null;
    closeChannel(handle);
    const book = handle.codex;
    const waiters = book ? [...book.pending.values()] : [];
    if (book) {
      book.pending.clear();
      book.threadId = undefined;
    }
    applyChatEvent(key, { type: "local/exit", code, stderr: typeof stderr === "string" ? stderr : "", agent: handle.options.agent ?? "claude" });
    for (const w of waiters) w.reject(CODEX_ENDED);
  }
  if (!found) {
    earlyExits.set(id, { code, stderr });
    if (earlyExits.size > EARLY_EXITS_KEPT) earlyExits.delete(earlyExits.keys().next().value as number);
  }
}

/** Drops the agents and chat states of tabs that are no longer open. */
export function disposeClosedChats(open: ReadonlySet<string>): void {
  for (const [key, handle] of [...chatHandles]) {
    if (open.has(key)) continue;
    handle.disposed = true;
    if (handle.local) {
      try {
        handle.local.interrupt();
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
