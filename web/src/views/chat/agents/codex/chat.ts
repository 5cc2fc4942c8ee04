// codex's chat of a tab: the JSON-RPC client of its app-server process. The
// start-up sequence (initialize, the model list, the rate limits, the
// thread), a turn per message, the approvals and the turn's interruption.
import { brainAgentInstructions } from "../../../../lib/commands";
import { planLimits } from "../../engine/store";
import { codexLimits } from "./limits";
import { errorText, isObject, list, obj, str, type Json } from "../../engine/json";
import { skillsHook } from "../../engine/environment";
import type { AgentChat, AgentChatContext, ChatEvent, ChatOptions } from "../../engine/types";
import {
  APPROVAL_METHODS,
  CHAT_CLOSED,
  CLIENT_INFO,
  CODEX_ENDED,
  DECISIONS,
  errorReply,
  itemsFromTurns,
  notification,
  request as rpcRequest,
  resultReply,
  threadParams,
  turnParams,
} from "./protocol";

/** Settles one JSON-RPC request of the page. */
export interface Waiter {
  resolve(result: unknown): void;
  reject(message: string): void;
}

/** What a codex chat keeps between its lines. */
export interface CodexBookkeeping {
  /** The id of the next request; 1 for a new chat. */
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

/** A codex chat, with what it keeps. */
export type CodexChat = AgentChat & { book: CodexBookkeeping };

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

export function startCodexChat(ctx: AgentChatContext): CodexChat {
  const book = newBookkeeping(ctx.options);
  const failed = (err: unknown) => ctx.emit({ type: "local/error", text: errorText(err), idle: true });
  const setLimits = (raw: unknown) => {
    const now = planLimits.getState()[ctx.agent];
    const next = codexLimits(raw, now, Date.now());
    if (next !== now) planLimits.setState({ [ctx.agent]: next });
  };

  /** Sends a request; settles with its result or rejects with the error's message. */
  function call(method: string, params: unknown): Promise<unknown> {
    if (ctx.disposed()) return Promise.reject(CHAT_CLOSED);
    const id = book.nextId++;
    return new Promise((resolve, reject) => {
      book.pending.set(id, { resolve, reject });
      ctx.write(rpcRequest(id, method, params));
    });
  }

  function turn(text: string): void {
    if (book.threadId === undefined) {
      book.waiting.push(text);
      return;
    }
    const roots = skillsHook().root(ctx.options.remote ?? null);
    call("turn/start", turnParams(book.threadId, text, book.mode, book.model, roots ? [roots] : [])).then((result) => {
      const turnId = str(obj(obj(result).turn).id);
      if (turnId !== undefined) book.turnId = turnId;
    }, failed);
  }

  async function startUp(replay: boolean): Promise<void> {
    try {
      await call("initialize", { clientInfo: CLIENT_INFO, capabilities: null });
      ctx.write(notification("initialized"));
      call("model/list", {}).then(
        (result) => {
          const models = list(obj(result).data)
            .filter((m) => isObject(m) && m.hidden !== true && typeof m.model === "string")
            .map((m) => {
              const x = m as Json;
              const option: { key: string; name: string; tag?: string } = { key: x.model as string, name: str(x.displayName) ?? (x.model as string) };
              if (typeof x.description === "string") option.tag = x.description;
              return option;
            });
          ctx.emit({ type: "local/models", models });
        },
        () => {},
      );
      call("account/rateLimits/read", null).then(
        (result) => setLimits(obj(result).rateLimits),
        () => {},
      );
      if (ctx.disposed()) return;
      const { options } = ctx;
      const instructions = await developerInstructions(options);
      if (ctx.disposed()) return;
      const resume = options.resume;
      const params = threadParams(options.cwd, book.mode, book.model, instructions, resume);
      const result = obj(await call(resume !== undefined ? "thread/resume" : "thread/start", params));
      if (ctx.disposed()) return;
      const thread = obj(result.thread);
      const threadId = str(thread.id);
      if (threadId === undefined) throw new Error("codex no dio un hilo");
      book.threadId = threadId;
      const session: ChatEvent = { type: "local/session", sessionId: threadId };
      if (typeof result.model === "string") session.model = result.model;
      if (typeof result.cwd === "string") session.cwd = result.cwd;
      // A chat that showed items already (restarted after its process ended) gets no second copy.
      if (resume !== undefined && replay) {
        session.items = itemsFromTurns(thread.turns, (t) => skillsHook().commandFromText(t));
      }
      ctx.emit(session);
      const waiting = book.waiting;
      book.waiting = [];
      for (const text of waiting) turn(text);
    } catch (err) {
      failed(err);
    }
  }

  ctx.connected.then(
    () => startUp(!ctx.showsItems),
    () => {},
  );

  return {
    book,
    line(line) {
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
          ctx.emit(line);
        } else {
          ctx.write(errorReply(line.id));
        }
        return;
      }
      if (method === "account/rateLimits/updated") {
        setLimits(obj(line.params).rateLimits);
        return;
      }
      if (method === "turn/started") {
        const turnId = str(obj(obj(line.params).turn).id);
        if (turnId !== undefined) book.turnId = turnId;
      }
      ctx.emit(line);
    },
    ended() {
      const waiters = [...book.pending.values()];
      book.pending.clear();
      book.threadId = undefined;
      // Rejections settle after the exit's own event.
      for (const w of waiters) w.reject(CODEX_ENDED);
    },
    send: turn,
    answer(card, decision) {
      const id = book.approvals.get(card.id) ?? card.id;
      book.approvals.delete(card.id);
      ctx.write(resultReply(id, { decision: DECISIONS[decision] }));
    },
    interrupt() {
      const { threadId, turnId } = book;
      if (threadId !== undefined && turnId !== undefined) call("turn/interrupt", { threadId, turnId }).catch(() => {});
    },
    setMode: (mode) => {
      book.mode = mode;
    },
    setModel: (model) => {
      book.model = model;
    },
  };
}
