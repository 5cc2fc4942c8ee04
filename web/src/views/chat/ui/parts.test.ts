import { describe, expect, it } from "vitest";
import type { ChatState, ToolCall } from "../engine/types";
import { easeAt, nextWalk, walkFrames, WALK_FPS } from "./Mascot";
import { cardHunks } from "./PermissionCard";
import { readQuestions } from "./QuestionCard";
import { fileChanges } from "./ToolGroup";
import { meterValues, shownAddress } from "./UsageMeter";

const call = (id: string, status: ToolCall["status"], path: string, lines: string[]): ToolCall => ({
  id,
  name: "Edit",
  input: { file_path: path },
  status,
  patch: [{ oldStart: 1, oldLines: 1, newStart: 1, newLines: 1, lines }],
});

describe("chat tab parts", () => {
  it("counts file changes over the calls that ended well, per file", () => {
    const changes = fileChanges([
      call("1", "ok", "/p/a.ts", ["-x", "+y"]),
      call("2", "ok", "/p/a.ts", ["+z"]),
      call("3", "error", "/p/b.ts", ["+w"]),
      call("4", "denied", "/p/c.ts", ["+w"]),
      { id: "5", name: "Read", input: { file_path: "/p/d.ts" }, status: "ok" },
    ]);
    expect(changes.map((c) => [c.path, c.added, c.removed])).toEqual([["/p/a.ts", 2, 1]]);
  });

  it.each<[string, Parameters<typeof cardHunks>[0], number]>([
    ["edit", { toolName: "Edit", input: { old_string: "a", new_string: "b" } }, 1],
    ["multi-edit, every entry in order", { toolName: "MultiEdit", input: { edits: [{ old_string: "a", new_string: "b" }, { old_string: "c", new_string: "d" }] } }, 2],
    ["write from nothing", { toolName: "Write", input: { content: "x\ny\n" } }, 1],
    ["bash has no hunks", { toolName: "Bash", input: { command: "ls" } }, 0],
    ["a given patch wins", { toolName: "Bash", input: {}, patch: [{ oldStart: 1, oldLines: 0, newStart: 1, newLines: 1, lines: ["+a"] }] }, 1],
  ])("card hunks: %s", (_n, item, count) => {
    expect(cardHunks(item)).toHaveLength(count);
  });

  it("reads questions leniently", () => {
    expect(readQuestions([{ question: "¿Qué?", options: [{ label: "A", description: "a" }, "B"], multiSelect: true }, null])).toEqual([
      { header: undefined, question: "¿Qué?", options: [{ label: "A", description: "a" }, { label: "B", description: undefined }], multiSelect: true },
      { header: undefined, question: "", options: [], multiSelect: false },
    ]);
  });

  it("sums result costs except for the local agent and takes the first plan window", () => {
    const state = {
      items: [
        { kind: "result", id: "r1", costUsd: 0.5, durationMs: 1, isError: false, subtype: "success" },
        { kind: "result", id: "r2", costUsd: 0.25, durationMs: 1, isError: false, subtype: "success" },
      ],
      context: { used: 50_000, window: 200_000 },
    } as unknown as ChatState;
    const limits = { windows: [{ label: "Semana", utilization: 0.5 }], reached: false, receivedAt: 0 };
    expect(meterValues(state, "claude", limits)).toMatchObject({ ratio: 0.25, cost: 0.75, plan: { label: "Semana" } });
    expect(meterValues(state, "local", limits)).toMatchObject({ cost: 0, plan: undefined });
    expect(shownAddress("https://gpu.local:11434/")).toBe("gpu.local:11434");
  });

  it("walks at least 0.12 of the track, at 30 to 70 px/s, pausing long or short", () => {
    const seq = (values: number[]) => {
      let i = 0;
      return () => values[i++ % values.length];
    };
    const w = nextWalk(100, 1000, seq([0.105, 0.5, 0.5, 0.1, 0.2]));
    expect(w.to).toBe(500);
    expect(w.ms).toBeCloseTo((400 / 50) * 1000);
    expect(w.pause).toBeCloseTo(2500 + 0.2 * 3500);
    const edge = nextWalk(990, 1000, () => 0.99);
    expect(Math.abs(edge.to - 990)).toBeGreaterThanOrEqual(120);
  });

  it("places the walk on its easing, a few places a second, from start to end", () => {
    const ease = [0.45, 0, 0.55, 1] as const;
    for (const [x, y] of [[0, 0], [0.5, 0.5], [1, 1]] as const) expect(easeAt(x, ease)).toBeCloseTo(y, 4);
    expect(easeAt(0.25, ease)).toBeLessThan(0.25);
    expect(easeAt(0.75, ease)).toBeGreaterThan(0.75);
    const frames = walkFrames(100, 500, 2000);
    expect(frames).toHaveLength(2 * WALK_FPS + 1);
    expect(frames[0]).toEqual({ offset: 0, x: 100 });
    expect(frames[frames.length - 1]).toEqual({ offset: 1, x: 500 });
    expect(frames.every((f, i) => i === 0 || f.x > frames[i - 1].x)).toBe(true);
    expect(walkFrames(300, 200, 10).map((f) => f.x)).toEqual([300, 200]);
  });
});
