// Starting the built-in agent: what it is given, what it keeps, and the model
// client over a channel as the core feeds it.
import { describe, expect, it, vi } from "vitest";
import { Channel } from "../../../../lib/shell";
import { initialChatState } from "../../engine/store";
import { reduceCommon, isLocalEvent } from "../../engine/reducer";
import type { ChatEvent, ChatOptions, ChatState } from "../../engine/types";
import { startLocalAgent, type LocalAgentServices } from "./agent";
import { reduceLocal } from "./reduce";
import type { Bridge } from "./client";
import { Abort, modelClient } from "./client";
import type { StoredLocalChat } from "./store";
import { LOCAL_TOOLS } from "./tools";
import { SLOW } from "./fixture.mjs";

const ID = "0b0c9d4e-1f2a-4b3c-8d4e-5f6a7b8c9d0e";
const NEW = "11111111-2222-4333-8444-555555555555";

function fakeBridge(lines: () => string[]) {
  const bodies: unknown[] = [];
  const cancels: number[] = [];
  let stream = 0;
  const bridge: Bridge = {
    ollamaChat: async (_url, body, channel) => {
      bodies.push(body);
      const id = ++stream;
      const out = lines();
      setTimeout(() => out.forEach((l) => channel.deliver(l)), 1);
      return id;
    },
    ollamaCancel: async (id) => (cancels.push(id), null),
    ollamaShow: async () => ({ capabilities: ["tools"], contextLength: 4096 }),
    projectExec: async () => ({
      stdout: "Linux\n__VELTO_SEP__\n/srv/p\n__VELTO_SEP__\n__VELTO_SEP__\n__VELTO_SEP__\n",
      stderr: "",
      code: 0,
      truncated: false,
      timedOut: false,
    }),
    projectExecKill: async () => null,
    makeChannel: () => new Channel<string>(),
  };
  return { bridge, bodies, cancels };
}

const HELLO = ['{"message":{"content":"hola"}}', '{"done":true}', "__VELTO_END__"];

function harness(options: ChatOptions, over: Partial<LocalAgentServices> = {}, stored: StoredLocalChat | null = null, lines = HELLO) {
  const fake = fakeBridge(() => lines);
  let state: ChatState = initialChatState();
  let disposed = false;
  const saved: StoredLocalChat[] = [];
  const services: LocalAgentServices = {
    bridge: fake.bridge,
    store: { read: async () => stored, save: async (c) => void saved.push(c) },
    ensureConnected: async () => ({ os: "posix" }),
    skillsSection: async () => "# Velto skills",
    readRoots: async () => [],
    brainInstructions: async () => "BRAIN",
    brainTools: async () => [],
    brainCall: async () => "",
    now: () => 1000,
    newId: () => NEW,
    ...over,
  };
  const apply = (event: ChatEvent) => {
    state = isLocalEvent(event) ? reduceCommon(state, event) : reduceLocal(state, event);
  };
  const agent = startLocalAgent({ key: "k", options, emit: (e) => disposed || apply(e), state: () => state, disposed: () => disposed }, services);
  /** Closes the tab as the controller does: disposed, interrupted, then its chat state dropped. */
  const close = () => {
    disposed = true;
    agent.interrupt();
    state = initialChatState();
  };
  return { agent, state: () => state, saved, fake, apply, close };
}

// Waits until `ready` holds (the fake bridge delivers on a later tick), with a deadline, not a delay.
const until = (ready: () => boolean) =>
  vi.waitFor(() => expect(ready()).toBe(true), { timeout: 20000 * SLOW, interval: 2 });

describe("starting a local chat", () => {
  it("opens a new chat, sends what was typed meanwhile and saves it", async () => {
    const h = harness({ agent: "local", cwd: "/srv/p", model: "m1", brain: { vault: "~/b" } });
    h.agent.send("hola");
    await h.agent.ready;
    // The file is written at each step of the turn: wait for the one that ends it.
    await until(() => h.saved.some((c) => c.items.some((i) => i.kind === "assistant")));
    expect(h.state()).toMatchObject({ sessionId: NEW, model: "m1", cwd: "/srv/p", permissionMode: "manual" });
    const body = h.fake.bodies[0] as { messages: { content: string }[]; stream: boolean; options: unknown };
    expect(body.stream).toBe(true);
    expect(body.options).toEqual({ num_ctx: 4096 });
    expect(body.messages[0].content.endsWith("\n\n# Velto skills\n\nBRAIN")).toBe(true);
    const last = h.saved[h.saved.length - 1];
    expect(last).toMatchObject({ sessionId: NEW, model: "m1", updatedAt: 1000 });
    expect(last.items.map((i) => i.kind)).toEqual(["assistant", "result"]);
  });

  it("resumes a stored chat with its id, its items and its model unless one was picked", async () => {
    const stored: StoredLocalChat = {
      sessionId: ID,
      model: "old-model",
      messages: [{ role: "user", content: "antes" }],
      items: [{ kind: "user", id: "user-1", text: "antes" }],
      updatedAt: 1,
    };
    const h = harness({ agent: "local", cwd: "/srv/p", resume: ID, model: "default-model" }, {}, stored);
    await h.agent.ready;
    expect(h.state()).toMatchObject({ sessionId: ID, model: "old-model", replayed: true });
    expect(h.state().items[0]).toMatchObject({ text: "antes" });

    const picked = harness({ agent: "local", cwd: "/srv/p", resume: ID, model: "default-model" }, {}, stored);
    picked.agent.setModel("picked");
    await picked.agent.ready;
    expect(picked.state().model).toBe("picked");
  });

  it("keeps a mode and a model picked while the session is still opening", async () => {
    const h = harness({ agent: "local", cwd: "/srv/p", model: "m1" });
    // The session looks at its folder before it opens: hold that step and pick meanwhile.
    const probe = h.fake.bridge.projectExec;
    let probing!: () => void;
    const started = new Promise<void>((ok) => (probing = ok));
    let release!: () => void;
    const held = new Promise<void>((ok) => (release = ok));
    h.fake.bridge.projectExec = async (request) => {
      probing();
      await held;
      return probe(request);
    };
    await started;
    h.agent.setMode("plan");
    h.agent.setModel("m2");
    release();
    await h.agent.ready;
    expect(h.state()).toMatchObject({ permissionMode: "plan", model: "m2" });
    h.agent.send("planea");
    await until(() => h.fake.bodies.length > 0);
    const body = h.fake.bodies[0] as { model: string; tools: { function: { name: string } }[] };
    expect(body.model).toBe("m2");
    expect(body.tools.map((t) => t.function.name)).toEqual(LOCAL_TOOLS.filter((t) => !t.writes).map((t) => t.name));
  });

  it("ends a chat whose machine cannot be reached and keeps what was typed for the next start", async () => {
    const first = harness({ agent: "local", cwd: "/p", remote: { target: "x@y" } }, { ensureConnected: async () => Promise.reject("Permission denied (publickey).") });
    first.agent.send("no te pierdas");
    expect(await first.agent.ready).toBeNull();
    expect(first.state().status).toBe("exited");
    expect(first.state().items[0]).toMatchObject({ kind: "error", text: "Permission denied (publickey)." });

    const again = harness({ agent: "local", cwd: "/p", remote: { target: "x@y" }, model: "m" });
    await again.agent.ready;
    await until(() => again.fake.bodies.length > 0);
    const body = again.fake.bodies[0] as { messages: { role: string; content: string }[] };
    expect(body.messages.slice(1)).toEqual([{ role: "user", content: "no te pierdas" }]);
  });
});

describe("keeping a conversation", () => {
  const stored: StoredLocalChat = {
    sessionId: ID,
    model: "m",
    messages: [{ role: "user", content: "antes" }, { role: "assistant", content: "vale" }],
    items: [
      { kind: "user", id: "user-1", text: "antes" },
      { kind: "assistant", id: "assistant-1", text: "vale", streaming: false },
    ],
    updatedAt: 1,
  };
  const asking = ['{"message":{"tool_calls":[{"function":{"name":"run_command","arguments":{"command":"ls"}}},{"function":{"name":"list_files","arguments":{}}}]}}', '{"done":true}', "__VELTO_END__"];

  it("saves every item when the tab is closed while a question is open, the unanswered calls interrupted", async () => {
    const h = harness({ agent: "local", cwd: "/srv/p", resume: ID, model: "m" }, {}, stored, asking);
    await h.agent.ready;
    h.apply({ type: "local/user", text: "corre ls", at: 1 });
    h.agent.send("corre ls");
    await until(() => h.state().status === "awaiting");
    // Within the turn the file already holds the question's step, read as an interrupted turn.
    const mid = h.saved[h.saved.length - 1];
    expect(mid.messages.slice(-2).map((m) => [m.role, m.content])).toEqual([["tool", "interrupted"], ["tool", "interrupted"]]);
    expect(mid.items.map((i) => i.kind)).toEqual(["user", "assistant", "user", "tools", "notice", "result"]);
    const count = h.saved.length;
    h.close();
    await until(() => h.saved.length > count);
    const last = h.saved[h.saved.length - 1];
    expect(last.items.map((i) => i.kind)).toEqual(["user", "assistant", "user", "tools", "notice", "result"]);
    expect(last.items[3]).toMatchObject({ calls: [{ name: "Bash", status: "error" }] });
    expect(last.messages.map((m) => [m.role, m.content])).toEqual([
      ["user", "antes"],
      ["assistant", "vale"],
      ["user", "corre ls"],
      ["assistant", ""],
      ["tool", "interrupted"],
      ["tool", "interrupted"],
    ]);
  });

  it("keeps the reply being sent when the window closes, as closing the tab keeps it", async () => {
    // The model has sent a first piece and is still answering.
    const streaming = ['{"message":{"thinking":"a ver"}}', '{"message":{"content":"Estoy leyendo"}}'];
    const end = async (how: "quit" | "close") => {
      const steps: (() => Promise<unknown>)[] = [];
      const h = harness({ agent: "local", cwd: "/srv/p", resume: ID, model: "m" }, { beforeQuit: (step) => (steps.push(step), () => {}) }, stored, streaming);
      await h.agent.ready;
      h.apply({ type: "local/user", text: "lee", at: 1000 });
      h.agent.send("lee");
      await until(() => h.state().items.some((i) => i.kind === "assistant" && i.text === "Estoy leyendo"));
      const count = h.saved.length;
      if (how === "quit") await Promise.all(steps.map((step) => step()));
      else h.close();
      await until(() => h.saved.length > count);
      return h.saved[h.saved.length - 1];
    };
    const quit = await end("quit");
    const closed = await end("close");
    expect(quit.messages.slice(2)).toEqual([
      { role: "user", content: "lee" },
      { role: "assistant", content: "Estoy leyendo", thinking: "a ver" },
    ]);
    expect(quit.messages).toEqual(closed.messages);
    const shown = (c: StoredLocalChat) => c.items.map(({ id: _id, ...rest }) => rest);
    expect(shown(quit)).toEqual(shown(closed));
    expect(shown(quit).map((i) => i.kind)).toEqual(["user", "assistant", "user", "thinking", "assistant", "notice", "result"]);
  });

  it("keeps the items when the model fails mid-turn", async () => {
    const h = harness({ agent: "local", cwd: "/srv/p", resume: ID, model: "m" }, {}, stored, ["__VELTO_ERROR__Ollama respondió 500: x"]);
    await h.agent.ready;
    h.apply({ type: "local/user", text: "hola", at: 1 });
    h.agent.send("hola");
    await until(() => h.saved.length >= 2);
    const last = h.saved[h.saved.length - 1];
    expect(last.items.map((i) => i.kind)).toEqual(["user", "assistant", "user", "error", "result"]);
    expect(last.messages.map((m) => m.content)).toEqual(["antes", "vale", "hola"]);
  });
});

describe("model client", () => {
  it("ends on the end line, fails on an error line or chunk, and skips lines that are not JSON", async () => {
    const runs: [string[], string | null][] = [
      [["noise", '{"message":{"content":"a"}}', "__VELTO_END__", '{"message":{"content":"late"}}'], null],
      [["__VELTO_ERROR__Ollama respondió 500: x", "__VELTO_END__"], "Ollama respondió 500: x"],
      [['{"error":"model crashed"}'], "model crashed"],
    ];
    for (const [lines, error] of runs) {
      const fake = fakeBridge(() => lines);
      const got: string[] = [];
      const p = modelClient("", fake.bridge).chat({ model: "m", messages: [], options: { num_ctx: 1 } }, (c) => got.push(c.message?.content ?? ""), new Abort());
      if (error === null) {
        await p;
        expect(got).toEqual(["a"]);
      } else await expect(p).rejects.toBe(error);
    }
  });

  it("cancels the stream when the turn is interrupted, also when the id comes later", async () => {
    const fake = fakeBridge(() => []);
    const abort = new Abort();
    const p = modelClient(undefined, fake.bridge).chat({ model: "m", messages: [], options: { num_ctx: 1 } }, () => {}, abort);
    abort.cancel();
    await p;
    await until(() => fake.cancels.length > 0);
    expect(fake.cancels).toEqual([1]);
  });
});
