import { describe, expect, it } from "vitest";
import type { AgentStatus, OllamaModelInfo, OllamaStatus, Remote } from "../../lib/commands";
import type { Machine, Project } from "../../state/records";
import { createReadiness, type ReadinessDeps } from "./status";

/** A promise with its settle functions, for answers that arrive when the test says. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}
const flush = () => new Promise((r) => setTimeout(r, 0));

const good = (s: Partial<AgentStatus> = {}): AgentStatus => ({
  installed: true, version: "2.1", loggedIn: true, account: "ana@example.com", plan: null, error: null, ...s,
});

class Fake implements ReadinessDeps {
  time = 1_000_000;
  machineList: Machine[] = [{ id: "m1", name: "box", target: "ana@box", port: 2222 }];
  url: string | undefined = undefined;
  agentCalls: { agent: string; remote: Remote | null; answer: ReturnType<typeof deferred<AgentStatus>> }[] = [];
  ollamaCalls: { baseUrl: string; answer: ReturnType<typeof deferred<OllamaStatus>> }[] = [];
  shows: { model: string; answer: ReturnType<typeof deferred<OllamaModelInfo>> }[] = [];
  connects: Remote[] = [];
  connectFails: string | null = null;
  opened: { project: string; command: string }[] = [];
  alive = new Set<string>();
  timers: (() => void)[] = [];
  agentStatus(agent: string, remote: Remote | null) {
    const answer = deferred<AgentStatus>();
    this.agentCalls.push({ agent, remote, answer });
    return answer.promise;
  }
  ollamaStatus(baseUrl: string) {
    const answer = deferred<OllamaStatus>();
    this.ollamaCalls.push({ baseUrl, answer });
    return answer.promise;
  }
  ollamaShow(model: string) {
    const answer = deferred<OllamaModelInfo>();
    this.shows.push({ model, answer });
    return answer.promise;
  }
  async ensureConnected(remote: Remote) {
    this.connects.push(remote);
    if (this.connectFails) throw this.connectFails;
    return "posix";
  }
  cachedOs() {
    return undefined;
  }
  machines() {
    return this.machineList;
  }
  ollamaUrl() {
    return this.url;
  }
  openTerminal(project: Project, command: string) {
    this.opened.push({ project: project.id, command });
    const key = "tab" + this.opened.length;
    this.alive.add(key);
    return key;
  }
  tabAlive(key: string) {
    return this.alive.has(key);
  }
  now() {
    return this.time;
  }
  setInterval(fn: () => void) {
    this.timers.push(fn);
    return this.timers.length - 1;
  }
  clearInterval(handle: unknown) {
    this.timers[handle as number] = () => {};
  }
  async tick() {
    for (const t of [...this.timers]) t();
    await flush();
  }
}

const project: Project = { id: "p1", name: "web", path: "/srv/web", machineId: "m1", color: "#e06c75" };

describe("agent checks", () => {
  it("connects first for a remote, stores the answer, and keeps the old one shown while checking again", async () => {
    const f = new Fake();
    const r = createReadiness(f);
    void r.checkAgent("m1", "claude");
    expect(r.store.getState().agents["m1:claude"]).toEqual({ checking: true });
    await flush();
    expect(f.connects).toEqual([{ target: "ana@box", port: 2222 }]);
    expect(f.agentCalls[0].remote).toEqual({ target: "ana@box", port: 2222 });
    f.agentCalls[0].answer.resolve(good());
    await flush();
    expect(r.store.getState().agents["m1:claude"]).toEqual({ status: good(), checking: false, checkedAt: f.time });
    void r.checkAgent("m1", "claude");
    expect(r.store.getState().agents["m1:claude"]).toMatchObject({ status: good(), checking: true });
  });

  it.each([
    ["a failed connection", "ssh: Could not resolve hostname box", null],
    ["a rejected status", null, "agent_status falló"],
  ])("turns %s into a status with the error", async (_n, connectError, statusError) => {
    const f = new Fake();
    f.connectFails = connectError;
    const r = createReadiness(f);
    const done = r.checkAgent("m1", "codex");
    await flush();
    if (statusError) f.agentCalls[0].answer.reject(statusError);
    await done;
    expect(r.store.getState().agents["m1:codex"].status).toEqual({
      installed: false, version: null, loggedIn: false, account: null, plan: null, error: connectError ?? statusError,
    });
  });

  it("drops an answer older than the newest one stored for its key", async () => {
    const f = new Fake();
    const r = createReadiness(f);
    void r.checkAgent("local", "claude");
    void r.checkAgent("local", "claude");
    await flush();
    expect(f.agentCalls.map((c) => c.remote)).toEqual([null, null]);
    f.agentCalls[1].answer.resolve(good({ loggedIn: false }));
    await flush();
    expect(r.store.getState().agents["local:claude"]).toMatchObject({ checking: false, status: { loggedIn: false } });
    f.agentCalls[0].answer.resolve(good());
    await flush();
    expect(r.store.getState().agents["local:claude"].status?.loggedIn).toBe(false);
    // The older answering first is stored, and the entry stays checking until the newer one answers.
    void r.checkAgent("local", "codex");
    void r.checkAgent("local", "codex");
    await flush();
    f.agentCalls[2].answer.resolve(good({ version: "old" }));
    await flush();
    expect(r.store.getState().agents["local:codex"]).toMatchObject({ checking: true, status: { version: "old" } });
    f.agentCalls[3].answer.resolve(good({ version: "new" }));
    await flush();
    expect(r.store.getState().agents["local:codex"]).toMatchObject({ checking: false, status: { version: "new" } });
  });

  it.each([
    ["a good answer within 60 s", good(), 59_000, 0],
    ["a good answer older than 60 s", good(), 61_000, 1],
    ["an answer with an error, however young", good({ error: "sin red" }), 10, 1],
  ])("refreshAgent after %s asks %i more time(s)", async (_n, status, later, asks) => {
    const f = new Fake();
    const r = createReadiness(f);
    r.refreshAgent("local", "claude");
    await flush();
    r.refreshAgent("local", "claude"); // a check is under way: nothing
    await flush();
    expect(f.agentCalls).toHaveLength(1);
    f.agentCalls[0].answer.resolve(status);
    await flush();
    f.time += later;
    r.refreshAgent("local", "claude");
    await flush();
    expect(f.agentCalls).toHaveLength(1 + asks);
  });
});

describe("watches after a terminal command", () => {
  it("opens the terminal, checks every tick, skips ticks while its check is pending and stops at the goal", async () => {
    const f = new Fake();
    const r = createReadiness(f);
    r.runAgentAction(project, "codex", "login");
    expect(f.opened).toEqual([{ project: "p1", command: "codex login --device-auth" }]);
    await f.tick();
    expect(f.agentCalls).toHaveLength(1);
    await f.tick();
    await f.tick();
    expect(f.agentCalls).toHaveLength(1); // the slow check is still pending
    f.agentCalls[0].answer.resolve(good({ loggedIn: false }));
    await flush();
    await f.tick();
    expect(f.agentCalls).toHaveLength(2);
    f.agentCalls[1].answer.resolve(good());
    await flush();
    await f.tick();
    expect(f.agentCalls).toHaveLength(2); // logged in: the watch ended
    expect(r.store.getState().agents["m1:codex"].status?.loggedIn).toBe(true);
  });

  it.each([
    ["its tab is closed", (f: Fake) => f.alive.clear()],
    ["600000 ms have passed", (f: Fake) => (f.time += 600_001)],
  ])("ends with one last check when %s", async (_n, end) => {
    const f = new Fake();
    const r = createReadiness(f);
    r.runAgentAction(project, "claude", "install");
    end(f);
    await f.tick();
    f.agentCalls[0].answer.resolve(good({ installed: false, loggedIn: false }));
    await flush();
    await f.tick();
    expect(f.agentCalls).toHaveLength(1);
  });

  it("replaces the running watch of the same machine and agent", async () => {
    const f = new Fake();
    const r = createReadiness(f);
    r.runAgentAction(project, "claude", "install");
    r.runAgentAction(project, "claude", "login");
    await f.tick();
    expect(f.agentCalls).toHaveLength(1);
  });
});

describe("Ollama checks", () => {
  const models = (n: number) => Array.from({ length: n }, (_, i) => ({ name: "m" + i, size: 1, parameterSize: null, family: null }));
  const up = (n: number): OllamaStatus => ({ reachable: true, version: "0.9", models: models(n), detail: null, error: null });

  it("asks the details of the first 30 models and applies them together", async () => {
    const f = new Fake();
    const r = createReadiness(f);
    void r.checkOllama();
    expect(f.ollamaCalls[0].baseUrl).toBe("http://localhost:11434");
    f.ollamaCalls[0].answer.resolve(up(40));
    await flush();
    expect(f.shows).toHaveLength(30);
    f.shows.forEach((s, i) => (i === 3 ? s.answer.reject("no") : s.answer.resolve({ capabilities: i % 2 ? ["tools"] : ["completion"], contextLength: null })));
    await flush();
    const got = r.store.getState().ollama!.status!.models;
    expect(got).toHaveLength(40);
    expect(got[1].capabilities).toEqual(["tools"]);
    expect(got[3].capabilities).toBeUndefined();
    expect(got[35].capabilities).toBeUndefined();
  });

  it("drops answers for an address that is no longer the entry's, and older answers for the same address", async () => {
    const f = new Fake();
    const r = createReadiness(f);
    void r.checkOllama("http://a:11434");
    void r.checkOllama("http://b:11434");
    f.ollamaCalls[0].answer.resolve(up(1));
    await flush();
    expect(r.store.getState().ollama).toEqual({ url: "http://b:11434", checking: true });
    void r.checkOllama("http://b:11434");
    f.ollamaCalls[2].answer.resolve(up(0));
    await flush();
    f.ollamaCalls[1].answer.resolve(up(2));
    await flush();
    expect(r.store.getState().ollama).toMatchObject({ url: "http://b:11434", checking: false, status: { models: [] } });
  });

  it("refreshes only a stale or unreachable answer of the current address", async () => {
    const f = new Fake();
    const r = createReadiness(f);
    r.refreshOllama();
    r.refreshOllama();
    expect(f.ollamaCalls).toHaveLength(1);
    f.ollamaCalls[0].answer.resolve({ ...up(0), reachable: false });
    await flush();
    r.refreshOllama();
    expect(f.ollamaCalls).toHaveLength(2);
    f.ollamaCalls[1].answer.resolve(up(0));
    await flush();
    f.time += 29_000;
    r.refreshOllama();
    expect(f.ollamaCalls).toHaveLength(2);
    f.url = " http://gpu:11434 ";
    r.refreshOllama();
    expect(f.ollamaCalls.map((c) => c.baseUrl)).toEqual(["http://localhost:11434", "http://localhost:11434", "http://gpu:11434"]);
  });

  it("watches the server after a download until it is ready, skipping ticks while a check is pending", async () => {
    const f = new Fake();
    const r = createReadiness(f);
    r.runOllamaAction({ ...project, machineId: "local" }, "ollama pull qwen3-coder");
    await f.tick();
    await f.tick();
    expect(f.ollamaCalls).toHaveLength(1);
    f.ollamaCalls[0].answer.resolve(up(0));
    await flush();
    await f.tick();
    f.ollamaCalls[1].answer.resolve(up(1));
    await flush();
    f.shows[0].answer.resolve({ capabilities: ["tools"], contextLength: null });
    await flush();
    await f.tick();
    expect(f.ollamaCalls).toHaveLength(2);
  });
});
