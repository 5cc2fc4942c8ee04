import { describe, expect, it, vi } from "vitest";
import type { AgentEntry, Session } from "../../state/records";
import { agentFromTitle, agentRows, installAgentScan, REST_SCAN_TICKS, SCAN_EVERY_MS, type ChatStatus, type ScanInput } from "./scan";
import { createWorkspace } from "../../state/workspace";
import { noShell } from "../../state/fakes";
import { formatElapsed, untilNextChange } from "./elapsed";
import { tabKinds } from "../../app/tabs";
import { agentsHeader } from "./AgentsPanel";

const term = (key: string, ptyId: number, machineId = "local", exited = false): Session => ({
  key, kind: "terminal", title: key, cwd: "/p", machineId, projectId: "p", exited, ptyId,
});
const chat = (key: string, agent: Session["agent"]): Session => ({
  key, kind: "chat", title: key, cwd: "/p", machineId: "local", projectId: "p", exited: false, agent,
});
const NOW = 1_000_000;
const input = (over: Partial<ScanInput>): ScanInput => ({
  found: [], sessions: [], current: [], titles: new Map(), lastOutput: new Map(), chatStatus: () => undefined, now: NOW, ...over,
});

describe("agents panel", () => {
  it.each([
    [59_000, "59s"], [60_000, "1m"], [3_725_000, "1h 2m"], [0, "0s"], [3_599_999, "59m"], [7_200_000, "2h 0m"],
  ])("elapsed %d ms is %s", (ms, text) => expect(formatElapsed(ms)).toBe(text));

  it.each([[0], [999], [1_000], [59_400], [59_999], [60_000], [61_500], [3_599_999], [3_600_000], [3_725_400]])(
    "at %d ms the text holds until the moment it changes, and changes then",
    (ms) => {
      const wait = untilNextChange(ms);
      expect(wait).toBeGreaterThan(0);
      expect(formatElapsed(ms + wait - 1)).toBe(formatElapsed(ms));
      expect(formatElapsed(ms + wait)).not.toBe(formatElapsed(ms));
    },
  );

  it.each([
    ["✳ Fixing tests", "claude"], ["CLAUDE", "claude"], ["codex — repo", "codex"],
    ["Claude and Codex", "claude"], ["bash", undefined], ["", undefined],
  ])("title %j announces %s", (title, kind) => expect(agentFromTitle(title)).toBe(kind));

  it.each([[0, "Agentes"], [2, "Agentes (2)"]])("header for %d rows", (n, text) => expect(agentsHeader(n)).toBe(text));

  it("rows from the scan: working within 2.5 s, since kept per session and kind", () => {
    const sessions = [term("a", 1), term("b", 2), term("gone", 3, "local", true)];
    const current: AgentEntry[] = [{ key: "a", kind: "claude", since: 5, status: "idle" }, { key: "b", kind: "claude", since: 7, status: "idle" }];
    const rows = agentRows(input({
      found: [{ ptyId: 1, kind: "claude", pid: 10 }, { ptyId: 2, kind: "codex", pid: 11 }, { ptyId: 3, kind: "claude", pid: 12 }, { ptyId: 9, kind: "claude", pid: 13 }],
      sessions, current,
      lastOutput: new Map([[1, NOW - 2499], [2, NOW - 2500]]),
    }));
    expect(rows).toEqual([
      { key: "a", kind: "claude", since: 5, status: "working" },
      { key: "b", kind: "codex", since: NOW, status: "idle" },
    ]);
  });

  it("remote terminals count by title, local ones only by the scan", () => {
    const sessions = [term("local", 1), term("remote", 2, "m1"), term("ended", 3, "m1", true)];
    const titles = new Map([[1, "✳ claude"], [2, "✳ Working"], [3, "codex"]]);
    expect(agentRows(input({ sessions, titles })).map((r) => [r.key, r.kind])).toEqual([["remote", "claude"]]);
  });

  it("chat rows from the chat states", () => {
    const statuses: Record<string, ChatStatus> = { c1: "working", c2: "awaiting", c3: "starting", c4: "idle", c5: "exited" };
    const sessions = [chat("c1", "claude"), chat("c2", "codex"), chat("c3", "local"), chat("c4", "claude"), chat("c5", "claude"), chat("c6", "claude"), chat("none", undefined)];
    const rows = agentRows(input({ sessions, chatStatus: (k) => statuses[k], current: [{ key: "c1", kind: "claude", since: 42, status: "idle" }] }));
    expect(rows).toEqual([
      { key: "c1", kind: "claude", since: 42, status: "working" },
      { key: "c2", kind: "codex", since: NOW, status: "awaiting" },
      { key: "c3", kind: "local", since: NOW, status: "idle" },
      { key: "c4", kind: "claude", since: NOW, status: "idle" },
    ]);
  });
});

describe("agent scan", () => {
  /** A workspace with a terminal and a claude chat that is working, and a chat status source the test changes. */
  function terminalAndChat() {
    const ws = createWorkspace(noShell, tabKinds, "dark");
    ws.setState({ sessions: [term("t1", 1), chat("c1", "claude")] });
    const statuses = new Map<string, ChatStatus>([["c1", "working"]]);
    const listeners = new Set<() => void>();
    const chats = { statusOf: (k: string) => statuses.get(k), subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)) };
    return { ws, statuses, listeners, chats };
  }

  it("scans at once when a chat's status changes, and reads the chats from the source it is given", async () => {
    // The scan every 1500 ms never comes: only the scans the test causes are counted, however slow the machine.
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { ws, statuses, listeners, chats } = terminalAndChat();
    let scans = 0;
    const stop = installAgentScan(ws, { chats, titles: new Map(), lastOutput: new Map() }, async () => {
      scans++;
      return [];
    });
    const settle = () => new Promise((ok) => setTimeout(ok, 0));
    await settle();
    expect(ws.getState().agents.map((a) => a.status)).toEqual(["working"]);
    const before = scans;
    statuses.set("c1", "awaiting");
    for (const l of listeners) l();
    await settle();
    expect(scans).toBe(before + 1);
    expect(ws.getState().agents.map((a) => a.status)).toEqual(["awaiting"]);
    stop();
    expect(listeners.size).toBe(0);
    vi.useRealTimers();
  });

  it("a chat's row follows its status at once while the core's scan has not answered, keeping the terminals it found", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { ws, statuses, listeners, chats } = terminalAndChat();
    // The first scan answers; every later one is still running on a busy machine.
    let scans = 0;
    const stop = installAgentScan(ws, { chats, titles: new Map(), lastOutput: new Map() }, () => {
      scans++;
      return scans === 1 ? Promise.resolve([{ ptyId: 1, kind: "codex", pid: 7 }]) : new Promise(() => {});
    });
    await new Promise((ok) => setTimeout(ok, 0));
    const rows = () => ws.getState().agents.map((a) => [a.key, a.status]);
    expect(rows()).toEqual([["t1", "idle"], ["c1", "working"]]);
    for (const status of ["awaiting", "idle"] as const) {
      statuses.set("c1", status);
      for (const l of listeners) l();
      expect(rows()).toEqual([["t1", "idle"], ["c1", status]]);
    }
    statuses.set("c1", "exited");
    for (const l of listeners) l();
    expect(rows()).toEqual([["t1", "idle"]]);
    stop();
    vi.useRealTimers();
  });

  it("a scan that finds what the panel shows tells nobody; a changed row does", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const ws = createWorkspace(noShell, tabKinds, "dark");
    ws.setState({ sessions: [term("t1", 1), term("t2", 2)] });
    const lastOutput = new Map<number, number>();
    let found = [{ ptyId: 1, kind: "codex", pid: 7 }];
    const stop = installAgentScan(ws, { chats: { statusOf: () => undefined, subscribe: () => () => {} }, titles: new Map(), lastOutput }, async () => found);
    const settle = () => new Promise((ok) => setTimeout(ok, 0));
    await settle();
    const first = ws.getState().agents;
    let told = 0;
    const off = ws.subscribe(() => told++);
    vi.advanceTimersByTime(1500);
    await settle();
    expect(told).toBe(0);
    expect(ws.getState().agents).toBe(first);
    lastOutput.set(1, Date.now());
    found = [...found, { ptyId: 2, kind: "claude", pid: 8 }];
    vi.advanceTimersByTime(1500);
    await settle();
    expect(told).toBe(1);
    expect(ws.getState().agents.map((a) => [a.key, a.status])).toEqual([["t1", "working"], ["t2", "idle"]]);
    off();
    stop();
    vi.useRealTimers();
  });

  it("asks the core only while a terminal runs; chat rows come all the same", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const ws = createWorkspace(noShell, tabKinds, "dark");
    ws.setState({ sessions: [chat("c1", "codex"), term("t0", 4, "local", true)] });
    let scans = 0;
    const stop = installAgentScan(ws, { chats: { statusOf: () => "idle", subscribe: () => () => {} }, titles: new Map(), lastOutput: new Map() }, async () => {
      scans++;
      return [{ ptyId: 1, kind: "claude", pid: 9 }];
    });
    const settle = () => new Promise((ok) => setTimeout(ok, 0));
    await settle();
    vi.advanceTimersByTime(3000);
    await settle();
    expect(scans).toBe(0);
    expect(ws.getState().agents.map((a) => a.key)).toEqual(["c1"]);
    ws.setState({ sessions: [...ws.getState().sessions, term("t1", 1)] });
    vi.advanceTimersByTime(1500);
    await settle();
    expect(scans).toBe(1);
    expect(ws.getState().agents.map((a) => a.key)).toEqual(["t1", "c1"]);
    stop();
    vi.useRealTimers();
  });

  it("with nobody at the window asks the core at every tenth tick, rows still following the output, and at once when a person comes back", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const ws = createWorkspace(noShell, tabKinds, "dark");
    ws.setState({ sessions: [term("t1", 1)] });
    let here = false;
    const comeBack = new Set<() => void>();
    const presence = { now: () => here, subscribe: (l: () => void) => (comeBack.add(l), () => void comeBack.delete(l)) };
    const lastOutput = new Map<number, number>();
    let scans = 0;
    const stop = installAgentScan(ws, { chats: { statusOf: () => undefined, subscribe: () => () => {} }, titles: new Map(), lastOutput, presence }, async () => {
      scans++;
      return [{ ptyId: 1, kind: "claude", pid: 9 }];
    });
    const settle = () => new Promise((ok) => setTimeout(ok, 0));
    const tick = async (n = 1) => {
      for (let i = 0; i < n; i++) {
        vi.advanceTimersByTime(SCAN_EVERY_MS);
        await settle();
      }
    };
    await settle();
    expect(scans).toBe(1);
    await tick(REST_SCAN_TICKS - 1);
    expect(scans).toBe(1);
    lastOutput.set(1, Date.now());
    await tick();
    expect(scans).toBe(2);
    await tick(2);
    expect(scans).toBe(2);
    expect(ws.getState().agents.map((a) => a.status)).toEqual(["working"]);
    lastOutput.set(1, Date.now() - 10_000);
    await tick();
    expect(scans).toBe(2);
    expect(ws.getState().agents.map((a) => a.status)).toEqual(["idle"]);
    here = true;
    for (const l of comeBack) l();
    await settle();
    expect(scans).toBe(3);
    await tick(2);
    expect(scans).toBe(5);
    stop();
    expect(comeBack.size).toBe(0);
    vi.useRealTimers();
  });
});
