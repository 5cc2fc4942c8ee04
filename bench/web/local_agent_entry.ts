// The page side of the local agent benchmark: the agent's own modules over
// the page's real bridge, exposed to the benchmark driver.
import { invoke } from "../../web/src/lib/shell";
import { reduceCommon, isLocalEvent } from "../../web/src/views/chat/engine/reducer";
import { initialChatState } from "../../web/src/views/chat/engine/store";
import { itemsToKeep } from "../../web/src/views/chat/engine/items";
import type { ChatEvent, ChatState } from "../../web/src/views/chat/engine/types";
import { modelClient, projectRunner } from "../../web/src/views/chat/agents/local/client";
import { posixScripts } from "../../web/src/views/chat/agents/local/scripts";
import { LocalAgentSession } from "../../web/src/views/chat/agents/local/session";
import { reduceLocal } from "../../web/src/views/chat/agents/local/reduce";
import { shellChatStore } from "../../web/src/views/chat/agents/local/store";

const SID = "0b0c9d4e-1f2a-4b3c-8d4e-5f6a7b8c9d0e";

function session(cwd: string, baseUrl: string, timed: { chat: number; run: number }, done: () => void) {
  let state: ChatState = initialChatState();
  const client = modelClient(baseUrl);
  const runner = projectRunner(cwd, null);
  return new LocalAgentSession({
    sessionId: SID,
    model: "qwen3-coder",
    mode: "auto",
    messages: [],
    client: {
      async chat(body, onChunk, abort) {
        const t = performance.now();
        try {
          await client.chat(body, onChunk, abort);
        } finally {
          timed.chat += performance.now() - t;
        }
      },
      show: (m) => client.show(m),
    },
    runner: {
      async run(script, options) {
        const t = performance.now();
        try {
          return await runner.run(script, options);
        } finally {
          timed.run += performance.now() - t;
        }
      },
      kill: (id) => runner.kill(id),
    },
    scripts: posixScripts,
    emit(event: ChatEvent) {
      state = isLocalEvent(event) ? reduceCommon(state, event) : reduceLocal(state, event);
    },
    persist(chat) {
      void shellChatStore.save({ ...chat, items: itemsToKeep(state.items), updatedAt: Date.now() }).catch(() => {});
      done();
    },
    cwd,
    readRoots: async () => [],
    now: () => Date.now(),
  });
}

declare global {
  interface Window {
    localBench: unknown;
  }
}

window.localBench = {
  /** One read_file through the agent, and the same read script through project_exec alone. */
  async readPair(cwd: string, file: string) {
    const timed = { chat: 0, run: 0 };
    const s = session(cwd, "", timed, () => {});
    const facts = await s.facts;
    const script = posixScripts.read(`${facts.root}/${file}`, 1, 400, { roots: [] });
    let n = 0;
    const direct = async () => {
      const t = performance.now();
      await invoke("project_exec", { cwd, remote: null, script, stdin: null, timeoutMs: null, id: `bench:exec-${++n}` });
      return performance.now() - t;
    };
    const viaTool = async () => {
      const t = performance.now();
      const text = await s.runTool({ function: { name: "read_file", arguments: { path: file } } }, facts.root);
      if (!text.startsWith("     1\t")) throw new Error("unexpected read: " + text);
      return performance.now() - t;
    };
    return { direct: await direct(), tool: await viaTool() };
  },
  /** A whole turn of `steps` tool steps against the model server; the page's own time beside the rest. */
  async turn(cwd: string, baseUrl: string) {
    const timed = { chat: 0, run: 0 };
    let finish: () => void = () => {};
    const ended = new Promise<void>((ok) => (finish = ok));
    const s = session(cwd, baseUrl, timed, () => finish());
    await s.facts;
    const t = performance.now();
    s.send("go");
    await ended;
    const wall = performance.now() - t;
    const steps = s.messages.filter((m) => m.role === "assistant").length;
    return { wall, chat: timed.chat, run: timed.run, steps, messages: s.messages.length };
  },
};
