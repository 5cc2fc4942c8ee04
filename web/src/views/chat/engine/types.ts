// The shapes every chat shares: the chat state of a tab and its transcript
// items, the events that change it, the plan limits and the chat handle that
// ties a tab to its agent. The tab renders these; the controller changes them.
import type { BrainTarget, Remote } from "../../../lib/commands";
import type { AgentKind } from "../../../state/records";
import type { Hunk } from "../../../ui/diff";

export type { AgentKind, Hunk };

/** Where a chat is in its life: see the controller for the transitions. */
export type ChatStatus = "starting" | "idle" | "working" | "awaiting" | "exited";

/** The interface's permission mode keys. */
export type PermissionMode = "manual" | "acceptEdits" | "plan" | "auto";

/** The user's answer to a permission card. */
export type Decision = "allow" | "always" | "deny";

export type ToolStatus = "running" | "awaiting" | "ok" | "error" | "denied";

/** One tool call of an agent, as the transcript shows it. */
export interface ToolCall {
  id: string;
  name: string;
  input: Record<string, unknown>;
  status: ToolStatus;
  result?: string;
  patch?: Hunk[];
  filePath?: string;
}

export interface UserItem {
  kind: "user";
  id: string;
  text: string;
}

export interface AssistantItem {
  kind: "assistant";
  id: string;
  /** Markdown. */
  text: string;
  streaming: boolean;
}

export interface ThinkingItem {
  kind: "thinking";
  id: string;
  text: string;
  streaming: boolean;
}

export interface ToolsItem {
  kind: "tools";
  id: string;
  /** In the order the agent started them. */
  calls: ToolCall[];
}

export interface PermissionItem {
  kind: "permission";
  /** The agent's request id. */
  id: string;
  /** The call the card is about. */
  toolUseId: string;
  toolName: string;
  input: Record<string, unknown>;
  description?: string;
  /** The agent's suggested standing permissions; non-empty means "always" is offered. */
  suggestions: unknown[];
  patch?: Hunk[];
  decision?: Decision;
}

export interface QuestionItem {
  kind: "question";
  id: string;
  toolUseId: string;
  input: Record<string, unknown>;
  questions: unknown[];
  /** Question text to answer text, once answered. */
  answers?: Record<string, string>;
}

export interface ResultItem {
  kind: "result";
  id: string;
  costUsd: number;
  durationMs: number;
  isError: boolean;
  /** "error_during_execution" marks an interrupted turn. */
  subtype: string;
}

export interface NoticeItem {
  kind: "notice";
  id: string;
  text: string;
}

export interface ErrorItem {
  kind: "error";
  id: string;
  text: string;
}

export type ChatItem =
  | UserItem
  | AssistantItem
  | ThinkingItem
  | ToolsItem
  | PermissionItem
  | QuestionItem
  | ResultItem
  | NoticeItem
  | ErrorItem;

export type ChatItemKind = ChatItem["kind"];

/** Turn times of a chat, in milliseconds. */
export interface ChatTiming {
  /** Sum of turn durations. */
  busyMs: number;
  turns: number;
  /** When the first user message was sent. */
  startedAt?: number;
  /** Set while a turn runs. */
  turnStartedAt?: number;
  lastTurnMs?: number;
  /** Time to first token of the last turn (claude only). */
  lastTtftMs?: number;
}

/** Tokens in the agent's context and the model's context size. */
export interface ChatContext {
  used: number;
  window?: number;
}

/** A model an agent offers (codex). */
export interface ModelOption {
  key: string;
  name: string;
  tag?: string;
}

/** One chat tab's state. Never changed in place: every change is a new object. */
export interface ChatState {
  status: ChatStatus;
  items: ChatItem[];
  /** The agent's own slash commands, without the slash (claude only). */
  slashCommands: string[];
  /** The last cumulative cost (US dollars) the agent process reported. */
  processCost: number;
  timing: ChatTiming;
  /** The agent's conversation id: claude session, codex thread, local chat id. */
  sessionId?: string;
  cwd?: string;
  model?: string;
  permissionMode?: string;
  context?: ChatContext;
  models?: ModelOption[];
  /** True once earlier turns of a resumed conversation were put into `items`. */
  replayed?: boolean;
}

/** One usage window of a plan. */
export interface RateWindow {
  label: string;
  /** 0 to 1. */
  utilization: number;
  /** Milliseconds since the epoch. */
  resetsAt?: number;
}

export interface RateLimits {
  windows: RateWindow[];
  /** The plan's limit was hit. */
  reached: boolean;
  /** codex only. */
  plan?: string;
  receivedAt: number;
}

/** The plan limits of each agent, shared by all its chats. */
export interface PlanLimits {
  claude?: RateLimits;
  codex?: RateLimits;
}

/** The chat state store's content: session key to chat state. */
export type ChatStates = Record<string, ChatState>;

/**
 * The record a tab opens its chat with: the core's chat start record, with
 * the local agent's server address beside it (never sent to the core).
 */
export interface ChatOptions {
  agent?: AgentKind;
  cwd: string;
  remote?: Remote | null;
  resume?: string;
  model?: string;
  permissionMode?: string;
  /** Local agent only: the local-model server address. */
  baseUrl?: string;
  here?: boolean;
  brain?: BrainTarget;
  /** claude only; added by the controller when it opens the chat. */
  systemPrompt?: string;
}

// Events. The page's own events have types beginning with "local/"; every
// other event is a line (or notification) of the agent, read by the agent's
// own reducer.

export interface UserEvent {
  type: "local/user";
  text: string;
  /** Milliseconds since the epoch; now when absent. */
  at?: number;
}

export interface AnsweredEvent {
  type: "local/answered";
  requestId: string;
  decision: Decision;
  answers?: Record<string, string>;
}

export interface ExitEvent {
  type: "local/exit";
  code: number | null;
  stderr: string;
  /** Names the agent in the exit text; claude when absent. */
  agent?: AgentKind;
}

export interface ErrorEvent {
  type: "local/error";
  text: string;
  idle?: boolean;
}

export interface NoticeEvent {
  type: "local/notice";
  text: string;
}

export interface ModeEvent {
  type: "local/mode";
  mode: string;
}

export interface ModelEvent {
  type: "local/model";
  model: string;
}

export interface SessionEvent {
  type: "local/session";
  sessionId: string;
  model?: string;
  cwd?: string;
  items?: ChatItem[];
}

export interface HistoryEvent {
  type: "local/history";
  items: ChatItem[];
}

export interface ModelsEvent {
  type: "local/models";
  models: ModelOption[];
}

export type LocalEvent =
  | UserEvent
  | AnsweredEvent
  | ExitEvent
  | ErrorEvent
  | NoticeEvent
  | ModeEvent
  | ModelEvent
  | SessionEvent
  | HistoryEvent
  | ModelsEvent;

/** A parsed line of an agent (or an agent event of the local agent): any object. */
export interface AgentLine {
  type?: unknown;
  [field: string]: unknown;
}

export type ChatEvent = LocalEvent | AgentLine;

/** An agent's reducer: the same state object back when nothing changed. */
export type ChatReducer = (state: ChatState, event: ChatEvent) => ChatState;

// The chat handle: one per tab with an attached agent.

/** Settles one JSON-RPC request of the page. */
export interface Waiter {
  resolve(result: unknown): void;
  reject(message: string): void;
}

/** What the controller keeps of a codex chat. */
export interface CodexBookkeeping {
  /** The id of the next request; 1 for a new handle. */
  nextId: number;
  /** Request id to the waiter of its response. */
  pending: Map<number, Waiter>;
  /** Permission card id (the server request's id as text) to the request's id as received. */
  approvals: Map<string, string | number>;
  /** User texts sent before the thread was known, in order. */
  waiting: string[];
  mode: string;
  /** Empty or absent means the server's default. */
  model?: string;
  threadId?: string;
  turnId?: string;
}

/**
 * An agent that runs inside the page (the built-in local-model agent). The
 * controller routes the tab's operations to it.
 */
export interface PageAgent {
  send(text: string): void;
  answer(requestId: string, decision: Decision, reason?: string): void;
  interrupt(): void;
  setMode(mode: string): void;
  setModel(model: string): void;
}

/** What a page agent is given when the controller starts it for a tab. */
export interface PageAgentContext {
  key: string;
  options: ChatOptions;
  /** Folds an event into the tab's chat state while this agent is still the tab's. */
  emit(event: ChatEvent): void;
  /** The tab's chat state now (for example its items, to store them). */
  state(): ChatState;
  /** True once the tab was closed or the agent replaced. */
  disposed(): boolean;
}

/** A kind of agent that runs inside the page: how it starts and how its events change the chat state. */
export interface PageAgentKind {
  start(context: PageAgentContext): PageAgent;
  /** Applies the agent's own events; "local/" events are passed to the common reducer by the controller. */
  reduce: ChatReducer;
}

export interface ChatHandle {
  /** The core's chat id: null until chat_start answers and again after the chat ended. */
  chatId: number | null;
  /** Lines written before `chatId` was known, in order. */
  queue: string[];
  /** True once the tab was closed. */
  disposed: boolean;
  options: ChatOptions;
  codex?: CodexBookkeeping;
  local?: PageAgent;
}
