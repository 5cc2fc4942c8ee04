import { describe, expect, it } from "vitest";
import type { Change, Note } from "../../lib/commands";
import { createBrain } from "./state";

const note = (path: string): Note => ({ path, title: path, project: null, tags: [], byAi: false, links: [], unresolved: [], modified: 1 });

/** A lister whose answers the test releases one by one. */
function deferredLister() {
  const pending: { vault: string; resolve: (n: Note[]) => void; reject: (e: string) => void }[] = [];
  return {
    pending,
    list: (vault: string) => new Promise<Note[]>((resolve, reject) => pending.push({ vault, resolve, reject })),
    history: async (): Promise<Change[]> => [],
  };
}

describe("refreshBrain", () => {
  it("applies only the latest refresh issued, whatever order the answers come in", async () => {
    const lister = deferredLister();
    const brain = createBrain(lister, () => "~/v");
    const first = brain.refresh();
    const second = brain.refresh();
    lister.pending[1].resolve([note("nuevo.md")]);
    await second;
    lister.pending[0].resolve([note("viejo.md")]);
    await first;
    expect(brain.store.getState().notes.map((n) => n.path)).toEqual(["nuevo.md"]);
    expect(lister.pending.map((p) => p.vault)).toEqual(["~/v", "~/v"]);
  });

  it("keeps the lists on failure with the error, and clears the error on the next success", async () => {
    const lister = deferredLister();
    const brain = createBrain(lister, () => "/v");
    const ok = brain.refresh();
    lister.pending[0].resolve([note("a.md")]);
    await ok;
    const bad = brain.refresh();
    lister.pending[1].reject("No se pudo crear el cerebro en /v: Permission denied");
    await bad;
    expect(brain.store.getState()).toMatchObject({ notes: [note("a.md")], error: "No se pudo crear el cerebro en /v: Permission denied" });
    // A failure of an older refresh does not touch the state either.
    const older = brain.refresh();
    const newer = brain.refresh();
    lister.pending[3].resolve([]);
    await newer;
    lister.pending[2].reject("tarde");
    await older;
    expect(brain.store.getState()).toMatchObject({ notes: [], error: null });
  });
});

describe("agentBrainWrites", () => {
  it("counts the successful brain writes in every chat's tool groups", async () => {
    const { agentBrainWrites } = await import("./state");
    const call = (name: string, status: string) => ({ id: name + status, name, input: {}, status });
    const chat = (calls: ReturnType<typeof call>[]) => ({
      status: "idle", slashCommands: [], processCost: 0, timing: { busyMs: 0, turns: 0 },
      items: [{ kind: "user", id: "u", text: "hola" }, { kind: "tools", id: "t", calls }],
    });
    const states = {
      a: chat([call("mcp__velto-brain__brain_write", "ok"), call("mcp__velto-brain__brain_write", "error"), call("Write", "ok")]),
      b: chat([call("mcp__velto-brain__brain_write", "ok"), call("mcp__velto-brain__brain_write", "running")]),
    };
    expect(agentBrainWrites(states as never)).toBe(2);
    expect(agentBrainWrites({})).toBe(0);
  });
});
