// A core behind the bridge for the chat engine's unit tests: every call
// recorded; answers from a table, or held until released. Channel lines are
// delivered as the shell delivers them.
import { afterEach, beforeEach } from "vitest";
import { disposeClosedChats } from "../engine/controller";
import { installAgents } from "../engine/agents";
import { setChatEnvironment } from "../engine/environment";
import { chatStates, planLimits } from "../engine/store";
import type { ChatItem, ChatState, EngineAgent } from "../engine/types";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
  answer(ok: unknown): void;
  fail(err: string): void;
}

/** The calls since the last install, and the commands answered at once. */
export const core = {
  calls: [] as Call[],
  auto: {} as Record<string, (args: Record<string, unknown>) => unknown>,
};

function receive(message: unknown) {
  window.__veltoReceive!(message as never);
}

/** Puts a fresh fake core behind the bridge (chat_send and chat_stop answered at once). */
export function installFakeCore(): void {
  core.calls = [];
  core.auto = { chat_send: () => null, chat_stop: () => null };
  window.webkit = {
    messageHandlers: {
      velto: {
        postMessage(text: string) {
          const { id, cmd, args } = JSON.parse(text);
          const call: Call = { cmd, args, answer: (ok) => receive({ id, ok }), fail: (err) => receive({ id, err }) };
          core.calls.push(call);
          const a = core.auto[cmd];
          if (a) queueMicrotask(() => {
            try {
              call.answer(a(args));
            } catch (e) {
              call.fail(String(e));
            }
          });
        },
      },
    },
  };
}

/** Every test of the file on a fresh fake core with `agents` installed; its chats, environment and plan limits end with it. */
export function withFakeCore(agents: readonly EngineAgent[]): void {
  beforeEach(() => {
    installFakeCore();
    installAgents(agents);
  });
  afterEach(() => {
    disposeClosedChats(new Set());
    setChatEnvironment(null);
    planLimits.setState({ claude: undefined, codex: undefined });
  });
}

export const flush = async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
};
export const state = (key: string): ChatState => chatStates.getState()[key];
export const sent = () => core.calls.filter((c) => c.cmd === "chat_send").map((c) => c.args.line as string);
export const startCall = () => core.calls.find((c) => c.cmd === "chat_start")!;
const channelOf = (call: Call) => Number(String(call.args.onEvent).slice("__CHANNEL__:".length));
/** Delivers one line of the started chat's process (an object is sent as its JSON). */
export const line = (call: Call, obj: unknown) => receive({ channel: channelOf(call), text: typeof obj === "string" ? obj : JSON.stringify(obj) });
export const kinds = (key: string) => state(key).items.map((i: ChatItem) => i.kind);
