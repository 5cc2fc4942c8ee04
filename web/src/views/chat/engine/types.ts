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

export type ToolSign = "file" | "pencil" | "prompt" | "magnifier" | "globe" | "spark";

/** How the transcript shows one tool call. */
export interface ToolRow {
  sign: ToolSign;
  label: string;
  /** The chip beside the label, if any. */
  chip?: string;
  /** Paths, commands and patterns use the fixed-width font. */
  mono: boolean;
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
  /** The latest error the agent reported as one it tries again, while the turn runs and makes no headway. */
  retrying?: string;
  /** The turn's interrupt has gone unanswered for a while (the tab offers to end the session). */
  stopUnanswered?: true;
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
  /** The plan's name, for an agent that reports it. */
  plan?: string;
  receivedAt: number;
}

/** The plan limits of each agent (by agent id), shared by all its chats. */
export type PlanLimits = Partial<Record<string, RateLimits>>;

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
  /** The agent stopped answering: its output ended while it still ran. */
  outputClosed?: boolean;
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

/** The turn's interrupt has had no answer in time. */
export interface StopUnansweredEvent {
  type: "local/stop-unanswered";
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
  | ModelsEvent
  | StopUnansweredEvent;

/** A parsed line of an agent (or an agent event of the local agent): any object. */
export interface AgentLine {
  type?: unknown;
  [field: string]: unknown;
}

export type ChatEvent = LocalEvent | AgentLine;

/** An agent's reducer: the same state object back when nothing changed. */
export type ChatReducer = (state: ChatState, event: ChatEvent) => ChatState;

// The chat handle: one per tab with an attached agent.

/**
 * The built-in agent's running chat of a tab (it runs inside the page):
 * what its record routes the tab's operations to.
 */
export interface PageAgent {
  send(text: string): void;
  answer(requestId: string, decision: Decision, reason?: string): void;
  interrupt(): void;
  setMode(mode: string): void;
  setModel(model: string): void;
}

/** What an agent's chat is given when the controller opens it for a tab. */
export interface AgentChatContext {
  key: string;
  /** The id of the chat's agent: what its plan limits are kept under. */
  agent: string;
  /** The tab's options; the controller keeps the picked mode and model in them. */
  options: ChatOptions;
  /** Folds an event into the tab's chat state while this chat is still the tab's. */
  emit(event: ChatEvent): void;
  /** The tab's chat state now (for example its items, to store them). */
  state(): ChatState;
  /** True once the tab was closed or the chat replaced. */
  disposed(): boolean;
  /** Writes one message to the agent's process as a JSON line, queued until the chat id is known. */
  write(message: unknown): void;
  /** Settles once the tab's machine is connected; rejects when it cannot be. */
  connected: Promise<unknown>;
  /** True when the tab showed items as the chat opened (a restart): earlier turns are not shown twice. */
  showsItems: boolean;
}

/** What the built-in agent is given of the context. */
export type PageAgentContext = Pick<AgentChatContext, "key" | "options" | "emit" | "state" | "disposed">;

/** One tab's open chat with an agent: the tab's operations, and a process agent's lines and end. */
export interface AgentChat {
  send(text: string): void;
  answer(card: PermissionItem, decision: Decision, reason?: string): void;
  /** Answers a question card; agents without question cards leave it out. */
  answerQuestion?(card: QuestionItem, answers: Record<string, string>): void;
  interrupt(): void;
  setMode(mode: string): void;
  setModel(model: string): void;
  /** A process agent: one parsed line of its process. */
  line?(line: AgentLine): void;
  /** A process agent: completes the core's start record once the connection step is done. */
  prepare?(start: { systemPrompt?: string }): Promise<void>;
  /** A process agent: its process ended; requests still waiting fail. */
  ended?(): void;
}

/** What the chat engine asks of a kind of agent: how its chat opens and how its lines change the chat state. */
export interface EngineAgent {
  id: string;
  /** The core's agent program the chat runs; absent for an agent that runs inside the page. */
  program?: string;
  /** The agent's name in the text of an end without a message. */
  exitName?: string;
  /** Applies one of its lines or events, or one of the page's own events, to a chat state. */
  reduce: ChatReducer;
  start(context: AgentChatContext): AgentChat;
}

export interface ChatHandle {
  /** The core's chat id: null until chat_start answers and again after the chat ended. */
  chatId: number | null;
  /** Lines written before `chatId` was known, in order. */
  queue: string[];
  /** True once the tab was closed. */
  disposed: boolean;
  options: ChatOptions;
  /** The agent's chat; absent when its kind is not known. */
  chat?: AgentChat;
}
