import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createWorkspace, partlyUnreadableText, STORE_FILE, unreadableText, type Workspace } from "./workspace";
import { tabKinds } from "../app/tabs";
import { ConversationIds } from "./conversations";
import { BEFORE_QUIT, CLOSED_CHAT_SAVED, installWatchers } from "./watchers";
import { groupsOf, type LayoutNode } from "./layout";
import { colorFromName, PALETTE, type Project } from "./records";
import { FakeShell } from "./fakes";

const project = (id: string, name = id, path = "/p/" + id, machineId = "local"): Project => ({ id, name, path, machineId, color: "#e06c75" });
const flush = () => new Promise((r) => setTimeout(r, 0));

async function started(shell: FakeShell): Promise<Workspace> {
  const ws = createWorkspace(shell, tabKinds, "dark");
  await ws.getState().init();
  return ws;
}

describe("colours", () => {
  it.each([
    ["", 0],
    ["a", 7],
    ["ab", 5],
    ["proyecto", 7], // wraps to a negative hash
    ["mi proyecto grande", 4],
    ["servidor-remoto", 3],
    ["\u{1F600}x", 7], // a character beyond U+FFFF counts its first code unit
  ])("colorFromName(%j) is palette entry %i", (name, index) => {
    expect(colorFromName(name)).toBe(PALETTE[index]);
  });
});

describe("start", () => {
  it("loads the stored lists, fills old projects and lays stored settings over the core's shell", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, {
      machines: [{ id: "m1", name: "pi", target: "pi@host", port: 2222 }],
      projects: [{ id: "p1", name: "velto", path: "/src/velto" }],
      settings: { shell: "", fontSize: 15 },
      chats: [{ sessionId: "c1", projectId: "p1", title: "hola", updatedAt: 1 }],
    });
    const ws = await started(shell);
    const s = ws.getState();
    expect(s.ready).toBe(true);
    expect(s.localName).toBe("mesa");
    expect(s.machines).toHaveLength(1);
    expect(s.projects[0]).toMatchObject({ machineId: "local", color: colorFromName("velto") });
    expect(s.settings).toMatchObject({ shell: "", fontSize: 15, theme: "system", sidebarWidth: 260, agentsHeight: 200 });
    expect(s.chats).toHaveLength(1);
    // The old form stays in the file until the next saved action.
    expect(shell.writes).toEqual([]);
    expect(shell.stored(STORE_FILE, "projects")).toEqual([{ id: "p1", name: "velto", path: "/src/velto" }]);
  });

  it("keeps a project and a machine added while the file is still being read, and saves them", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [{ id: "p1", name: "velto", path: "/src/velto" }] });
    const ws = createWorkspace(shell, tabKinds, "dark");
    const loading = ws.getState().init();
    ws.getState().addProject("/src/nuevo", "local");
    ws.getState().addMachine("pi", "pi@host");
    await loading;
    await flush();
    const s = ws.getState();
    expect(s.projects.map((p) => p.path)).toEqual(["/src/velto", "/src/nuevo"]);
    expect(s.machines.map((m) => m.target)).toEqual(["pi@host"]);
    expect((shell.stored(STORE_FILE, "projects") as Project[]).map((p) => p.path)).toEqual(["/src/velto", "/src/nuevo"]);
  });

  it("without stored settings takes the core's shell", async () => {
    const ws = await started(new FakeShell());
    expect(ws.getState().settings.shell).toBe("/bin/bash");
  });

  it.each([
    ["a command the core lacks", (s: FakeShell) => delete s.answers.local_hostname],
    ["a store that can be neither opened nor set aside", (s: FakeShell) => (s.failOpen = true)],
  ])("stops on %s: initial state, never ready, nothing written by later actions", async (_n, breakIt) => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [{ id: "p1", name: "a", path: "/a" }] });
    breakIt(shell);
    const ws = await started(shell);
    expect(ws.getState().ready).toBe(false);
    expect(ws.getState().projects).toEqual([]);
    ws.getState().addMachine("x", "x@y");
    ws.getState().saveTabs({});
    await flush();
    expect(shell.writes).toEqual([]);
    expect(shell.stored(STORE_FILE, "projects")).toEqual([{ id: "p1", name: "a", path: "/a" }]);
  });

  it("keeps a copy of values it could read only in part, says so once and writes them back as read", async () => {
    const shell = new FakeShell();
    const badMachines = [{ id: "m1", name: "ok", target: "t" }, { name: 7 }];
    shell.seed(STORE_FILE, { machines: badMachines, settings: "dark", tabs: { tabs: 3 } });
    shell.seed("velto-unreadable.json", { earlier: true });
    const ws = await started(shell);
    expect(ws.getState().machines.map((m) => m.id)).toEqual(["m1"]);
    const copy = "velto-unreadable-2.json";
    expect(shell.stored(copy, "machines")).toEqual(badMachines);
    expect(shell.stored(copy, "settings")).toBe("dark");
    expect(shell.stored(copy, "tabs")).toEqual({ tabs: 3 });
    expect(shell.stored("velto-unreadable.json", "earlier")).toBe(true);
    expect(shell.told).toEqual([partlyUnreadableText("/data/" + copy)]);
    expect(shell.writes.map((w) => w.key)).toEqual(["machines", "settings"]);
    ws.getState().addMachine("n", "n@h");
    await flush();
    expect((shell.stored(STORE_FILE, "machines") as unknown[]).length).toBe(2);
  });

  // Fields of a later version (or of another tool) stay in every record through any number of writes.
  it.each([
    ["projects", [{ id: "p1", name: "velto", path: "/src/velto", machineId: "local", color: "#e06c75", pinned: true, meta: { a: 1 } }], "pinned"],
    ["machines", [{ id: "m1", name: "pi", target: "pi@host", jump: "bastion" }], "jump"],
    ["chats", [{ sessionId: "c1", projectId: "p1", title: "hola", updatedAt: 1, agent: "local", tokens: 42 }], "tokens"],
    ["settings", { shell: "", fontSize: 14, theme: "dark", sidebarWidth: 260, agentsHeight: 200, cursorBlink: false }, "cursorBlink"],
  ])("keeps the %s keys it does not know through writes", async (key, value, extra) => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { [key]: value, projects: [{ id: "p1", name: "velto", path: "/src/velto", machineId: "local", color: "#e06c75", pinned: true, meta: { a: 1 } }] });
    const ws = await started(shell);
    const s = ws.getState();
    s.openProject(s.projects[0], { kind: "chat", agent: "local" });
    const session = ws.getState().sessions[0];
    ws.getState().setSessionAgent(session.key, "claude", false);
    ws.getState().recordChat({ sessionId: "c1", projectId: "p1", title: "otra", updatedAt: 2, agent: "claude" });
    ws.getState().setProjectColor("p1", "#3fa796");
    ws.getState().updateSettings({ fontSize: 16 });
    ws.getState().addMachine("otro", "otro@host");
    await flush();
    const stored = shell.stored(STORE_FILE, key) as Record<string, unknown> | Record<string, unknown>[];
    const first = Array.isArray(stored) ? stored[0] : stored;
    expect(first[extra]).toEqual((Array.isArray(value) ? value[0] : value)[extra as never]);
    expect(shell.told).toEqual([]);
    if (key === "projects") expect(first).toMatchObject({ color: "#3fa796", lastAgent: "claude", meta: { a: 1 } });
    if (key === "chats") expect(first).toMatchObject({ title: "hola", updatedAt: 2, agent: "claude" });
    if (key === "settings") expect(first).toMatchObject({ fontSize: 16 });
  });

  it("sets aside a known field of the wrong kind before writing the record without it", async () => {
    const shell = new FakeShell();
    const machines = [{ id: "m1", name: "pi", target: "pi@host", port: "22", jump: "bastion" }];
    // An agent is one the chat tab kind knows.
    const chats = [{ sessionId: "c1", projectId: "p1", title: "t", updatedAt: 1, agent: "gemini" }];
    shell.seed(STORE_FILE, { machines, chats, projects: [{ id: "p1", name: "a", path: "/a", color: "rojo", lastAgent: "codex" }] });
    const ws = await started(shell);
    expect(shell.stored("velto-unreadable.json", "machines")).toEqual(machines);
    expect(shell.stored("velto-unreadable.json", "chats")).toEqual(chats);
    expect(ws.getState().chats[0]).not.toHaveProperty("agent");
    expect(ws.getState().projects[0].lastAgent).toBe("codex");
    expect(shell.told).toEqual([partlyUnreadableText("/data/velto-unreadable.json")]);
    expect(shell.stored(STORE_FILE, "machines")).toEqual([{ id: "m1", name: "pi", target: "pi@host", jump: "bastion" }]);
    expect(ws.getState().projects[0].color).toBe(colorFromName("a"));
  });

  // One field of the wrong kind (or missing) reads as its default; the record stays, the original goes to the copy.
  it.each([
    ["a project's name", "projects", { id: "p1", name: 7, path: "/src/velto" }, { id: "p1", name: "velto", color: colorFromName("velto") }],
    ["a project's id", "projects", { id: 9, name: "velto", path: "/src/velto" }, { name: "velto", path: "/src/velto" }],
    ["a project's missing id", "projects", { name: "velto", path: "/src/velto", machineId: "local" }, { name: "velto" }],
    ["a machine's name", "machines", { id: "m1", name: ["pi"], target: "pi@host" }, { id: "m1", name: "pi@host" }],
    ["a chat's title", "chats", { sessionId: "c1", projectId: "p1", title: null, updatedAt: 5 }, { sessionId: "c1", title: "", updatedAt: 5 }],
    ["a chat's time", "chats", { sessionId: "c1", projectId: "p1", title: "hola", updatedAt: "ayer" }, { sessionId: "c1", title: "hola", updatedAt: 0 }],
    ["a chat's project", "chats", { sessionId: "c1", projectId: 3, title: "hola", updatedAt: 5 }, { sessionId: "c1", projectId: "" }],
  ])("keeps a record with %s of the wrong kind, with that field at its default", async (_n, key, record, expected) => {
    const shell = new FakeShell();
    const other = key === "projects" ? { id: "p2", name: "api", path: "/src/api" } : undefined;
    shell.seed(STORE_FILE, { [key]: other ? [record, other] : [record] });
    const ws = await started(shell);
    const list = ws.getState()[key as "projects" | "machines" | "chats"] as unknown as Record<string, unknown>[];
    expect(list).toHaveLength(other ? 2 : 1);
    expect(list[0]).toMatchObject(expected);
    if (key === "projects") expect(list[0].id).toMatch(/^[0-9a-f-]{36}$|^p1$/);
    expect(shell.stored("velto-unreadable.json", key)).toEqual(other ? [record, other] : [record]);
    expect(shell.told).toEqual([partlyUnreadableText("/data/velto-unreadable.json")]);
    // Written back whole, so the next start finds it so.
    expect((shell.stored(STORE_FILE, key) as Record<string, unknown>[])[0]).toMatchObject(expected);
  });

  it.each([
    ["a project without its folder", "projects", { id: "p1", name: "velto" }],
    ["a machine without its address", "machines", { id: "m1", name: "pi" }],
    ["a chat without its conversation id", "chats", { projectId: "p1", title: "hola", updatedAt: 1 }],
  ])("drops only %s, with a copy kept", async (_n, key, record) => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { [key]: [record] });
    const ws = await started(shell);
    expect(ws.getState()[key as "projects"]).toEqual([]);
    expect(shell.stored("velto-unreadable.json", key)).toEqual([record]);
  });

  it("sets aside a file that holds a key twice, keeps what it read and says so once", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [{ id: "p2", name: "segundo", path: "/src/b" }] });
    shell.repeated.add(STORE_FILE);
    const ws = await started(shell);
    expect(ws.getState().projects.map((p) => p.name)).toEqual(["segundo"]);
    expect(shell.told).toEqual([partlyUnreadableText("/data/velto-unreadable.json")]);
    expect([...shell.files.keys()].filter((f) => f.includes("unreadable"))).toEqual(["velto-unreadable.json"]);
    ws.getState().addProject("/src/c", "local");
    await flush();
    expect((shell.stored(STORE_FILE, "projects") as Project[]).map((p) => p.path)).toEqual(["/src/b", "/src/c"]);
  });

  it("is loading until the store is read or its reading failed; a setting changed meanwhile is kept", async () => {
    for (const fails of [false, true]) {
      const shell = new FakeShell();
      shell.seed(STORE_FILE, { settings: { theme: "light", fontSize: 15 } });
      if (fails) delete shell.answers.local_hostname;
      const ws = createWorkspace(shell, tabKinds, "dark");
      expect(ws.getState().loading).toBe(true);
      const loading = ws.getState().init();
      ws.getState().updateSettings({ theme: "dark" });
      await loading;
      expect(ws.getState().loading).toBe(false);
      if (fails) continue;
      expect(ws.getState().settings).toMatchObject({ theme: "dark", fontSize: 15 });
      await flush();
      expect(shell.stored(STORE_FILE, "settings")).toMatchObject({ theme: "dark", fontSize: 15 });
    }
  });

  it.each([
    ["the store read", false, "p1"],
    ["a start that failed", true, ""],
  ])("opens the brain asked for during the loading once it ends: after %s", async (_n, fails, projectId) => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [{ id: "p1", name: "velto", path: "/src/velto" }, { id: "p2", name: "api", path: "/src/api" }] });
    if (fails) delete shell.answers.local_hostname;
    const ws = createWorkspace(shell, tabKinds, "dark");
    const loading = ws.getState().init();
    ws.getState().openKind("brain");
    ws.getState().openKind("brain");
    expect(ws.getState().sessions).toEqual([]);
    await loading;
    const brains = ws.getState().sessions.filter((x) => x.kind === "brain");
    expect(brains.map((x) => x.projectId)).toEqual([projectId]);
    expect(ws.getState().activeKey).toBe(brains[0].key);
  });

  it("sets an unreadable file aside, starts from the defaults, says so once and saves from then on", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: "whatever the shell could not parse" });
    shell.unreadable.add(STORE_FILE);
    const ws = await started(shell);
    const s = ws.getState();
    expect(s.ready).toBe(true);
    expect(s.projects).toEqual([]);
    expect(s.settings).toMatchObject({ shell: "/bin/bash", theme: "system", agentsHeight: 200 });
    expect(shell.told).toEqual([unreadableText("/data/velto-unreadable.json")]);
    expect(shell.stored("velto-unreadable.json", "projects")).toBe("whatever the shell could not parse");
    s.addProject("/src/x", "local");
    await flush();
    expect((shell.stored(STORE_FILE, "projects") as Project[]).map((p) => p.path)).toEqual(["/src/x"]);
  });
});

describe("restoring tabs", () => {
  const saved = (layout: LayoutNode, tabs: unknown[], activeGroupId: string) => ({ tabs, layout, activeGroupId });

  it("drops tabs of removed projects and their keys, collapsing emptied groups", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, {
      projects: [project("p1", "uno"), project("p2", "dos")],
      tabs: saved(
        {
          type: "split", id: "s", dir: "row", sizes: [0.5, 0.5],
          children: [
            { type: "group", id: "A", keys: ["t1", "c1"], active: "c1" },
            { type: "group", id: "B", keys: ["gone"], active: "gone" },
          ],
        },
        [
          { key: "t1", kind: "terminal", projectId: "p1" },
          { key: "c1", kind: "chat", projectId: "p2", agent: "codex", here: true, resume: "conv-9" },
          { key: "gone", kind: "terminal", projectId: "deleted" },
        ],
        "B",
      ),
    });
    const s = (await started(shell)).getState();
    expect(s.layout).toMatchObject({ type: "group", id: "A", keys: ["t1", "c1"], active: "c1" });
    expect(s.activeGroupId).toBe("A");
    expect(s.activeKey).toBe("c1");
    expect(s.sessions.map((x) => [x.key, x.title, x.cwd, x.resume, x.agent])).toEqual([
      ["t1", "uno", "/p/p1", undefined, undefined],
      ["c1", "dos", "/p/p2", "conv-9", "codex"],
    ]);
  });

  it("keeps a brain tab without a project and restores it as the brain", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, {
      tabs: saved({ type: "group", id: "A", keys: ["b"], active: "b" }, [{ key: "b", kind: "brain", projectId: "" }], "A"),
    });
    const s = (await started(shell)).getState();
    expect(s.sessions).toEqual([{ key: "b", kind: "brain", title: "Dezivaz", cwd: "", machineId: "local", projectId: "", exited: false }]);
  });

  it("writes back the keys of the saved tabs and of each tab that it does not know", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, {
      projects: [project("p1")],
      tabs: {
        ...saved({ type: "group", id: "A", keys: ["t", "c"], active: "c" }, [
          { key: "t", kind: "terminal", projectId: "p1", pinned: true },
          { key: "c", kind: "chat", projectId: "p1", agent: "claude", resume: "r1", zoom: { level: 2 } },
        ], "A"),
        version: 3,
      },
    });
    const ws = await started(shell);
    ws.getState().openProject(ws.getState().projects[0], { kind: "terminal" });
    ws.getState().saveTabs({ c: "r2" });
    await flush();
    const written = shell.stored(STORE_FILE, "tabs") as { version: number; tabs: Record<string, unknown>[] };
    expect(written.version).toBe(3);
    expect(written.tabs.map((t) => [t.key, t.pinned, t.zoom, t.resume])).toEqual([
      ["t", true, undefined, undefined],
      ["c", undefined, { level: 2 }, "r2"],
      [ws.getState().sessions[2].key, undefined, undefined, undefined],
    ]);
  });

  it("restores nothing from a malformed value and starts with one empty group", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, {
      projects: [project("p1")],
      tabs: saved({ type: "split", id: "s", dir: "diagonal", children: [], sizes: [] } as never, [{ key: "t", kind: "terminal", projectId: "p1" }], "s"),
    });
    const s = (await started(shell)).getState();
    expect(s.ready).toBe(true);
    expect(s.sessions).toEqual([]);
    expect(s.layout).toMatchObject({ type: "group", keys: [] });
  });
});

describe("actions", () => {
  let shell: FakeShell;
  let ws: Workspace;
  beforeEach(async () => {
    shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [project("p1", "uno"), project("p2", "dos", "/p/p2", "m1")], machines: [{ id: "m1", name: "pi", target: "pi" }] });
    ws = await started(shell);
  });

  it("adds a project once per folder and machine, named after its last folder", async () => {
    const s = ws.getState;
    s().addProject("/work/app/", "local");
    s().addProject("/work/app/", "local");
    s().addProject("/work/app/", "m1");
    s().addProject("/", "local");
    await flush();
    expect(s().projects.slice(2).map((p) => [p.name, p.machineId])).toEqual([["app", "local"], ["app", "m1"], ["/", "local"]]);
    expect(PALETTE).toContain(s().projects[2].color);
    expect(shell.writes.filter((w) => w.key === "projects")).toHaveLength(3);
    // The persist step writes chats, machines, projects, settings in this order.
    expect(shell.writes.slice(0, 4).map((w) => w.key)).toEqual(["chats", "machines", "projects", "settings"]);
  });

  it("records conversations: newest first per project, at most 30 each, first title kept", () => {
    const s = ws.getState;
    s().recordChat({ sessionId: "other", projectId: "p2", title: "x", updatedAt: 0 });
    for (let i = 0; i < 31; i++) s().recordChat({ sessionId: "c" + i, projectId: "p1", title: "t" + i, updatedAt: i });
    let mine = s().chats.filter((c) => c.projectId === "p1");
    expect(mine).toHaveLength(30);
    expect(mine[0].sessionId).toBe("c30");
    expect(mine.some((c) => c.sessionId === "c0")).toBe(false);
    expect(s().chats.find((c) => c.projectId === "p2")?.sessionId).toBe("other");
    s().recordChat({ sessionId: "c5", projectId: "p1", title: "nuevo", updatedAt: 99 });
    mine = s().chats.filter((c) => c.projectId === "p1");
    expect(mine[0]).toMatchObject({ sessionId: "c5", title: "t5", updatedAt: 99 });
  });

  it("opens, splits and closes tabs with the active group following", () => {
    const s = ws.getState;
    const p1 = s().projects[0];
    s().openProject(p1);
    const first = s().activeKey!;
    s().openProject(p1, { kind: "chat", split: "right" });
    const chat = s().activeKey!;
    expect(groupsOf(s().layout)).toHaveLength(2);
    expect(s().sessions.find((x) => x.key === chat)).toMatchObject({ kind: "chat", title: "uno", cwd: "/p/p1" });
    // Closing the only tab of the active right group: the first group becomes active.
    s().closeSession(chat);
    expect(s().layout.type).toBe("group");
    expect(s().activeKey).toBe(first);
  });

  it("open in active project follows the active tab's kind; a brain tab opens a terminal", () => {
    const s = ws.getState;
    s().openInActiveProject();
    expect(s().sessions).toHaveLength(0);
    s().openKind("brain");
    const brain = s().sessions[0];
    expect(brain).toMatchObject({ kind: "brain", projectId: "p1", title: "uno" });
    s().openInActiveProject();
    expect(s().sessions[1].kind).toBe("terminal");
    s().openProject(s().projects[0], { kind: "chat" });
    s().openInActiveProject();
    expect(s().sessions[3].kind).toBe("chat");
    // The brain button shows the open brain tab again.
    s().openKind("brain");
    expect(s().activeKey).toBe(brain.key);
    expect(s().sessions).toHaveLength(4);
  });

  it("closing a running terminal kills it; an exited one is not killed", async () => {
    const s = ws.getState;
    s().openProject(s().projects[0]);
    s().openProject(s().projects[0]);
    const [a, b] = s().sessions.map((x) => x.key);
    s().setPtyId(a, 7);
    s().setPtyId(b, 8);
    s().markExited(8);
    s().closeSession(a);
    s().closeSession(b);
    expect(shell.calls.filter((c) => c.cmd === "pty_kill").map((c) => c.args)).toEqual([{ id: 7 }]);
  });

  it("removing a machine closes its tabs and projects but keeps their conversations", () => {
    const s = ws.getState;
    s().openProject(s().projects[1]);
    s().recordChat({ sessionId: "r1", projectId: "p2", title: "x", updatedAt: 1 });
    s().removeMachine("m1");
    expect(s().sessions).toEqual([]);
    expect(s().projects.map((p) => p.id)).toEqual(["p1"]);
    expect(s().chats.map((c) => c.sessionId)).toEqual(["r1"]);
    s().removeProject("p1");
    expect(s().projects).toEqual([]);
  });

  it("marks unread only hidden tabs", () => {
    const s = ws.getState;
    s().openProject(s().projects[0]);
    s().openProject(s().projects[0]);
    const [hidden, shown] = s().sessions.map((x) => x.key);
    s().markUnread(shown);
    s().markUnread(hidden);
    s().markUnread(hidden);
    expect(s().unread).toEqual([hidden]);
  });

  it("setSessionAgent changes the session and the project's last choice only when it differs", async () => {
    const s = ws.getState;
    s().openProject(s().projects[0], { kind: "chat", agent: "claude" });
    const key = s().activeKey!;
    const before = shell.writes.length;
    s().setSessionAgent(key, "claude", undefined);
    expect(shell.writes.length).toBe(before);
    s().setSessionAgent(key, "codex", false);
    await flush();
    expect(s().projects[0]).toMatchObject({ lastAgent: "codex", lastHere: false });
    expect(shell.writes.length).toBe(before + 4);
  });
});

describe("watchers", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("save tabs 300 ms after the last change, once per burst, and only when ready", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [project("p1")] });
    const ws = createWorkspace(shell, tabKinds, "dark");
    const conv = new ConversationIds();
    const stop = installWatchers(ws, conv, (keep) => shell.invoke("local_chats_prune", { keep }));
    ws.getState().openProject(ws.getState().projects[0] ?? project("p0"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(shell.writes.filter((w) => w.key === "tabs")).toEqual([]);

    await ws.getState().init();
    ws.getState().openProject(ws.getState().projects[0]);
    await vi.advanceTimersByTimeAsync(200);
    ws.getState().openProject(ws.getState().projects[0], { kind: "chat", resume: "old" });
    await vi.advanceTimersByTimeAsync(299);
    expect(shell.writes.filter((w) => w.key === "tabs")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const tabsWrites = shell.writes.filter((w) => w.key === "tabs");
    expect(tabsWrites).toHaveLength(1);
    const chatKey = ws.getState().sessions.find((x) => x.kind === "chat")!.key;

    // A chat's conversation id change saves again, with the id as resume.
    conv.set(chatKey, "conv-new");
    await vi.advanceTimersByTimeAsync(300);
    const last = shell.writes.filter((w) => w.key === "tabs").at(-1)!.value as { tabs: { key: string; resume?: string }[] };
    expect(last.tabs.find((t) => t.key === chatKey)?.resume).toBe("conv-new");
    stop();
  });

  it("a pending tabs save is written at once when the shell announces the window's closing", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [project("p1")] });
    const ws = createWorkspace(shell, tabKinds, "dark");
    const events = new EventTarget();
    const stop = installWatchers(ws, new ConversationIds(), (keep) => shell.invoke("local_chats_prune", { keep }), events);
    await ws.getState().init();
    await vi.advanceTimersByTimeAsync(300);
    const saved = shell.writes.filter((w) => w.key === "tabs").length;
    ws.getState().openProject(ws.getState().projects[0]);
    ws.getState().closeSession(ws.getState().sessions[0].key);
    events.dispatchEvent(new Event(BEFORE_QUIT));
    const writes = shell.writes.filter((w) => w.key === "tabs");
    expect(writes).toHaveLength(saved + 1);
    expect((writes.at(-1)!.value as { tabs: unknown[] }).tabs).toEqual([]);
    // Nothing is left to write afterwards, and nothing pending means nothing written.
    await vi.advanceTimersByTimeAsync(1000);
    events.dispatchEvent(new Event(BEFORE_QUIT));
    expect(shell.writes.filter((w) => w.key === "tabs")).toHaveLength(saved + 1);
    stop();
  });

  it("exited terminals are left out of the saved tabs, chats are kept", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [project("p1")] });
    const ws = createWorkspace(shell, tabKinds, "dark");
    await ws.getState().init();
    const p = ws.getState().projects[0];
    ws.getState().openProject(p);
    ws.getState().openProject(p, { kind: "chat", agent: "claude" });
    const [term] = ws.getState().sessions.map((x) => x.key);
    ws.getState().setPtyId(term, 3);
    ws.getState().markExited(3);
    ws.getState().saveTabs({});
    const saved = shell.writes.at(-1)!.value as { tabs: unknown[] };
    expect(saved.tabs).toEqual([{ key: ws.getState().sessions[1].key, kind: "chat", projectId: "p1", agent: "claude" }]);
  });

  it("prunes local chats 1000 ms after the list changes, keeping every known conversation", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [project("p1")], chats: [{ sessionId: "a", projectId: "p1", title: "t", updatedAt: 1 }] });
    const ws = createWorkspace(shell, tabKinds, "dark");
    const conv = new ConversationIds();
    const stop = installWatchers(ws, conv, (keep) => shell.invoke("local_chats_prune", { keep }));
    await ws.getState().init();
    ws.getState().openProject(ws.getState().projects[0], { kind: "chat", resume: "b" });
    conv.set(ws.getState().sessions[0].key, "c");
    await vi.advanceTimersByTimeAsync(500);
    ws.getState().recordChat({ sessionId: "a", projectId: "p1", title: "t", updatedAt: 2 });
    await vi.advanceTimersByTimeAsync(999);
    expect(shell.calls.filter((c) => c.cmd === "local_chats_prune")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.calls.filter((c) => c.cmd === "local_chats_prune").map((c) => c.args)).toEqual([{ keep: ["a", "b", "c"] }]);
    stop();
  });

  it("prunes again after a closed chat's last write, and at once as the window closes", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [project("p1"), project("p2")], chats: [{ sessionId: "a", projectId: "p1", title: "t", updatedAt: 1 }] });
    const ws = createWorkspace(shell, tabKinds, "dark");
    const events = new EventTarget();
    const stop = installWatchers(ws, new ConversationIds(), (keep) => shell.invoke("local_chats_prune", { keep }), events);
    await ws.getState().init();
    const prunes = () => shell.calls.filter((c) => c.cmd === "local_chats_prune").map((c) => c.args);
    await vi.advanceTimersByTimeAsync(1000);
    expect(prunes()).toEqual([{ keep: ["a"] }]);
    ws.getState().removeProject("p1");
    await vi.advanceTimersByTimeAsync(1000);
    // The removed project's chat writes its file once more after that prune; the prune looks again.
    events.dispatchEvent(new Event(CLOSED_CHAT_SAVED));
    await vi.advanceTimersByTimeAsync(1000);
    expect(prunes()).toEqual([{ keep: ["a"] }, { keep: [] }, { keep: [] }]);
    // A prune still waiting for its delay runs as the window closes.
    ws.getState().recordChat({ sessionId: "b", projectId: "p2", title: "t", updatedAt: 2 });
    events.dispatchEvent(new Event(BEFORE_QUIT));
    expect(prunes().at(-1)).toEqual({ keep: ["b"] });
    stop();
  });

  it("unread marks are cleaned when their tab is shown or closed", async () => {
    const shell = new FakeShell();
    shell.seed(STORE_FILE, { projects: [project("p1")] });
    const ws = createWorkspace(shell, tabKinds, "dark");
    const stop = installWatchers(ws, new ConversationIds(), (keep) => shell.invoke("local_chats_prune", { keep }));
    await ws.getState().init();
    const p = ws.getState().projects[0];
    ws.getState().openProject(p);
    ws.getState().openProject(p);
    ws.getState().openProject(p);
    const [a, b] = ws.getState().sessions.map((x) => x.key);
    ws.getState().markUnread(a);
    ws.getState().markUnread(b);
    ws.getState().setActive(a);
    expect(ws.getState().unread).toEqual([b]);
    ws.getState().closeSession(b);
    expect(ws.getState().unread).toEqual([]);
    stop();
  });
});
