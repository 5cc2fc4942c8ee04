import { beforeAll, describe, expect, it } from "vitest";
import { reduceCommon, openCard } from "./reducer";
import { addCall, closeTurn, itemsToKeep } from "./items";
import { initialChatState } from "./store";
import type { ChatItem, ChatState, LocalEvent } from "./types";
import { installAgents } from "./agents";
import { claudeAgent } from "../agents/claude";
import { codexAgent } from "../agents/codex";

// The exit text names the agent as its kind calls itself.
beforeAll(() => {
  installAgents([claudeAgent, codexAgent]);
});

const base = (fields: Partial<ChatState> = {}): ChatState => ({ ...initialChatState(), ...fields });
const call = (id: string, status: "running" | "awaiting" | "ok" = "running") => ({ id, name: "Bash", input: {}, status });
const tools = (id: string, ...calls: ReturnType<typeof call>[]): ChatItem => ({ kind: "tools", id, calls });
const perm = (id: string, toolUseId: string, decision?: "allow" | "deny"): ChatItem => ({
  kind: "permission",
  id,
  toolUseId,
  toolName: "Bash",
  input: {},
  suggestions: [],
  ...(decision ? { decision } : {}),
});
const noIds = (items: ChatItem[]) => items.map(({ id: _id, ...rest }) => rest);

describe("common events", () => {
  const cases: [string, ChatState, LocalEvent, (s: ChatState) => void][] = [
    [
      "a user message starts a turn and keeps the first start time",
      base({ status: "idle", timing: { busyMs: 0, turns: 1, startedAt: 5 } }),
      { type: "local/user", text: "hola", at: 100 },
      (s) => {
        expect(s.status).toBe("working");
        expect(s.timing).toEqual({ busyMs: 0, turns: 1, startedAt: 5, turnStartedAt: 100 });
        expect(noIds(s.items)).toEqual([{ kind: "user", text: "hola" }]);
        expect(s.items[0].id).toMatch(/^user-\d+$/);
      },
    ],
    [
      "exit with code 2 and empty error output names claude",
      base({ status: "working" }),
      { type: "local/exit", code: 2, stderr: " \n" },
      (s) => {
        expect(s.status).toBe("exited");
        expect(noIds(s.items)).toEqual([{ kind: "error", text: "Claude terminó con código 2" }]);
      },
    ],
    [
      "exit of codex names codex",
      base(),
      { type: "local/exit", code: 1, stderr: "", agent: "codex" },
      (s) => expect(noIds(s.items)).toEqual([{ kind: "error", text: "Codex terminó con código 1" }]),
    ],
    [
      "exit shows the error output trimmed",
      base(),
      { type: "local/exit", code: -1, stderr: "  No se encontró `claude` en este equipo.\n" },
      (s) => expect(noIds(s.items)).toEqual([{ kind: "error", text: "No se encontró `claude` en este equipo." }]),
    ],
    ...([0, null] as const).map(
      (code): [string, ChatState, LocalEvent, (s: ChatState) => void] => [
        `exit with code ${code} adds no error`,
        base({ status: "idle" }),
        { type: "local/exit", code, stderr: "ruido" },
        (s) => {
          expect(s.items).toEqual([]);
          expect(s.status).toBe("exited");
        },
      ],
    ),
    [
      "exit mid-turn stops streaming and fails running calls",
      base({
        status: "working",
        timing: { busyMs: 0, turns: 0, turnStartedAt: 9 },
        items: [{ kind: "assistant", id: "a", text: "x", streaming: true }, tools("t", call("c1"))],
      }),
      { type: "local/exit", code: null, stderr: "" },
      (s) => {
        expect(s.items).toEqual([{ kind: "assistant", id: "a", text: "x", streaming: false }, tools("t", { ...call("c1"), status: "error" } as never)]);
        expect(s.timing.turnStartedAt).toBeUndefined();
      },
    ],
    [
      "an error with idle ends the turn",
      base({ status: "working", timing: { busyMs: 0, turns: 0, turnStartedAt: 3 } }),
      { type: "local/error", text: "falló", idle: true },
      (s) => {
        expect(s.status).toBe("idle");
        expect(s.timing.turnStartedAt).toBeUndefined();
        expect(noIds(s.items)).toEqual([{ kind: "error", text: "falló" }]);
      },
    ],
    [
      "an error with idle leaves an exited chat exited",
      base({ status: "exited" }),
      { type: "local/error", text: "Codex terminó", idle: true },
      (s) => expect(s.status).toBe("exited"),
    ],
    [
      "a session puts replayed items first and ends starting",
      base({ items: [{ kind: "user", id: "u", text: "nuevo" }] }),
      { type: "local/session", sessionId: "s1", model: "m", cwd: "/p", items: [{ kind: "notice", id: "n", text: "viejo" }] },
      (s) => {
        expect(s).toMatchObject({ sessionId: "s1", model: "m", cwd: "/p", status: "idle", replayed: true });
        expect(s.items.map((i) => i.id)).toEqual(["n", "u"]);
      },
    ],
    [
      "an empty history changes nothing",
      base(),
      { type: "local/history", items: [] },
      (s) => expect(s.replayed).toBeUndefined(),
    ],
  ];
  it.each(cases)("%s", (_name, state, event, check) => check(reduceCommon(state, event)));

  it("an event that changes nothing returns the same object", () => {
    const s = base({ permissionMode: "plan", model: "m" });
    expect(reduceCommon(s, { type: "local/mode", mode: "plan" })).toBe(s);
    expect(reduceCommon(s, { type: "local/model", model: "m" })).toBe(s);
    expect(reduceCommon(s, { type: "local/history", items: [] })).toBe(s);
  });
});

describe("answering cards", () => {
  const awaiting = base({
    status: "awaiting",
    items: [tools("t", call("c1", "awaiting"), call("c2", "awaiting")), perm("p1", "c1"), perm("p2", "c2")],
  });

  it("the first of two answers keeps the chat awaiting, the second makes it working", () => {
    const one = reduceCommon(awaiting, { type: "local/answered", requestId: "p1", decision: "deny" });
    expect(one.status).toBe("awaiting");
    expect((one.items[0] as { calls: { status: string }[] }).calls.map((c) => c.status)).toEqual(["denied", "awaiting"]);
    const two = reduceCommon(one, { type: "local/answered", requestId: "p2", decision: "always" });
    expect(two.status).toBe("working");
    expect((two.items[2] as { decision?: string }).decision).toBe("always");
    expect((two.items[0] as { calls: { status: string }[] }).calls.map((c) => c.status)).toEqual(["denied", "running"]);
  });

  it.each([
    ["an id that names no card", awaiting, "nada"],
    ["an id of a tools item", awaiting, "t"],
    ["a card already answered", base({ status: "awaiting", items: [perm("p1", "c1", "allow")] }), "p1"],
    [
      "a card of a turn that has ended",
      base({
        status: "idle",
        items: [perm("p1", "c1"), { kind: "result", id: "r", costUsd: 0, durationMs: 1, isError: false, subtype: "success" }],
      }),
      "p1",
    ],
    ["a card of an exited chat", base({ status: "exited", items: [perm("p1", "c1")] }), "p1"],
  ])("%s changes nothing", (_name, state, id) => {
    expect(openCard(state, id)).toBeNull();
    expect(reduceCommon(state, { type: "local/answered", requestId: id, decision: "allow" })).toBe(state);
  });

  it("a question gets its answers (an empty map when none)", () => {
    const q: ChatItem = { kind: "question", id: "q", toolUseId: "c1", input: {}, questions: [] };
    const s = reduceCommon(base({ status: "awaiting", items: [q] }), { type: "local/answered", requestId: "q", decision: "allow" });
    expect(s.items[0]).toMatchObject({ answers: {} });
    expect(s.status).toBe("working");
  });
});

describe("item operations", () => {
  it("adding a call: joins the last tools item, overwrites an existing one but its status, else a new item", () => {
    let items: ChatItem[] = [tools("t", call("a", "ok"))];
    items = addCall(items, { id: "b", name: "Read", input: {}, status: "running" });
    expect(items).toHaveLength(1);
    items = addCall(items, { id: "a", name: "Edit", input: { x: 1 }, status: "running" });
    expect((items[0] as { calls: unknown[] }).calls[0]).toEqual({ id: "a", name: "Edit", input: { x: 1 }, status: "ok" });
    items = [...items, { kind: "notice", id: "n", text: "" }];
    items = addCall(items, { id: "c", name: "Bash", input: {}, status: "running" });
    expect(items.map((i) => i.kind)).toEqual(["tools", "notice", "tools"]);
  });

  it("closing a turn and keeping items reuse untouched items", () => {
    const done: ChatItem = { kind: "assistant", id: "a", text: "x", streaming: false };
    const items: ChatItem[] = [done, { kind: "thinking", id: "t", text: "y", streaming: true }, perm("p", "c")];
    const closed = closeTurn(items);
    expect(closed[0]).toBe(done);
    expect(closed[1]).toMatchObject({ streaming: false });
    expect(closeTurn(closed)).toBe(closed);
    expect(itemsToKeep(items).map((i) => i.id)).toEqual(["a", "t"]);
  });
});
