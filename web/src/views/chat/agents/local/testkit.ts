// Test helpers: a scripted model and a session wired to it and to a runner
// (by default /bin/sh in the project), its events folded into a chat state.
import { shellRunner } from "./fixture.mjs";
import { reduceCommon, isLocalEvent } from "../../engine/reducer";
import { initialChatState } from "../../engine/store";
import type { ChatEvent, ChatState, Decision, PermissionItem } from "../../engine/types";
import { Abort, type Chunk, type ModelClient, type ModelInfo, type ProjectRunner } from "./client";
import type { RequestBody } from "./model";
import { posixScripts, type MachineScripts } from "./scripts";
import { LocalAgentSession, type BrainTools } from "./session";
import { reduceLocal } from "./reduce";
import type { AgentEvent } from "./events";

export interface Reply {
  content?: string;
  thinking?: string;
  tool_calls?: { id?: string; function: { name: string; arguments: unknown } }[];
  error?: string;
  /** Waits until the turn is cancelled. */
  hang?: boolean;
  promptEval?: number;
}

export function scriptedModel(replies: Reply[], info: ModelInfo | Error = { capabilities: ["completion", "tools"], contextLength: 8192 }) {
  const bodies: RequestBody[] = [];
  const shows: string[] = [];
  const client: ModelClient = {
    async chat(body, onChunk: (c: Chunk) => void, abort: Abort) {
      bodies.push(JSON.parse(JSON.stringify(body)));
      const r = replies.shift() ?? { content: "done" };
      if (r.error) throw r.error;
      if (r.thinking) onChunk({ message: { thinking: r.thinking } });
      if (r.content) onChunk({ message: { content: r.content } });
      if (r.hang) await new Promise<void>((ok) => abort.onCancel(ok));
      if (r.tool_calls) onChunk({ message: { tool_calls: r.tool_calls } });
      onChunk({ done: true, prompt_eval_count: r.promptEval ?? 10, eval_count: 5 });
    },
    async show(model) {
      shows.push(model);
      if (info instanceof Error) throw info;
      return info;
    },
  };
  return { client, bodies, shows };
}

export type Policy = (item: PermissionItem) => { decision: Decision; reason?: string } | "wait";

export function makeSession(opts: {
  cwd: string;
  replies: Reply[];
  mode?: string;
  model?: string;
  info?: ModelInfo | Error;
  policy?: Policy;
  readRoots?: string[];
  scripts?: MachineScripts;
  brain?: BrainTools;
  runner?: ProjectRunner;
}) {
  const model = scriptedModel(opts.replies, opts.info);
  const shell = shellRunner(opts.cwd);
  let state: ChatState = initialChatState();
  const events: (AgentEvent | ChatEvent)[] = [];
  const saved: unknown[] = [];
  const asked: PermissionItem[] = [];
  let turnsEnded = 0;
  const waiters: (() => void)[] = [];
  const session: LocalAgentSession = new LocalAgentSession({
    sessionId: "0b0c9d4e-1f2a-4b3c-8d4e-5f6a7b8c9d0e",
    model: opts.model ?? "qwen3-coder",
    mode: opts.mode ?? "auto",
    messages: [],
    client: model.client,
    runner: opts.runner ?? shell.runner,
    scripts: opts.scripts ?? posixScripts,
    emit(event) {
      events.push(event);
      state = isLocalEvent(event as ChatEvent) ? reduceCommon(state, event as never) : reduceLocal(state, event as ChatEvent);
      if (event.type === "agent/permission") {
        const item = (event as { item: PermissionItem }).item;
        asked.push(item);
        const answer = opts.policy ? opts.policy(item) : { decision: "allow" as Decision };
        if (answer !== "wait") {
          setTimeout(() => {
            session.answer(item.id, answer.decision, answer.reason);
            state = reduceCommon(state, { type: "local/answered", requestId: item.id, decision: answer.decision });
          }, 0);
        }
      }
      if (event.type === "agent/turn-end") {
        turnsEnded++;
        for (const w of waiters.splice(0)) w();
      }
    },
    persist(chat) {
      saved.push(JSON.parse(JSON.stringify(chat)));
    },
    cwd: opts.cwd,
    readRoots: async () => opts.readRoots ?? [],
    brain: opts.brain,
    now: () => Date.now(),
  });
  return {
    session,
    model,
    shell,
    events,
    saved,
    asked,
    state: () => state,
    /** Sends a text and waits for its turn to end. */
    async turn(text: string, turns = 1) {
      const target = turnsEnded + turns;
      session.send(text);
      while (turnsEnded < target) await new Promise<void>((ok) => waiters.push(ok));
    },
    toolTexts: () => session.messages.filter((m) => m.role === "tool").map((m) => m.content),
  };
}

export const call = (name: string, args: unknown, id?: string) => ({ ...(id ? { id } : {}), function: { name, arguments: args } });
