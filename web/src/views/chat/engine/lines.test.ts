// An agent's lines reach the chat in the order written, a long one parsed off
// the page, the end of the agent after its last line.
import { describe, expect, it, vi } from "vitest";
import { JsonLines, type LineWorker } from "./lines";
import { fakeWorker as fakeWorkerOf } from "../../../lib/fakeWorker";

/** A worker stand-in whose `answer()` answers everything asked so far. */
function fakeWorker() {
  const w = fakeWorkerOf<{ id: number; text: string }, { id: number; value?: unknown }>();
  return { ...w, answer: () => w.asked.splice(0).forEach((a) => w.answer({ id: a.id, value: JSON.parse(a.text) })) };
}

const LONG = 20;
const long = JSON.stringify({ n: 2, text: "x".repeat(LONG) });

describe("an agent's lines as JSON", () => {
  it("keeps their order around a long line and reports the end after the last", () => {
    const w = fakeWorker();
    const got: unknown[] = [];
    const lines = new JsonLines((v) => got.push(v), () => w.worker, LONG);
    const ended = vi.fn();
    lines.push('{"n":1}');
    lines.push(long);
    lines.push("not json");
    lines.push('{"n":3}');
    lines.whenRead(ended);
    expect(got).toEqual([{ n: 1 }]);
    expect(w.asked.map((a) => a.text)).toEqual([long]);
    expect(ended).not.toHaveBeenCalled();
    w.answer();
    expect(got).toEqual([{ n: 1 }, { n: 2, text: "x".repeat(LONG) }, { n: 3 }]);
    expect(ended).toHaveBeenCalledOnce();
  });

  it.each<[string, (w: ReturnType<typeof fakeWorker>) => LineWorker | null, (w: ReturnType<typeof fakeWorker>) => void]>([
    ["the worker fails", (w) => w.worker, (w) => w.fail()],
    ["no worker can run", () => null, () => {}],
    ["starting one throws", () => { throw new Error("CSP"); }, () => {}],
  ])("parses long lines on the page when %s", (_name, start, breakIt) => {
    const w = fakeWorker();
    const got: unknown[] = [];
    const lines = new JsonLines((v) => got.push(v), () => start(w), LONG);
    lines.push(long);
    lines.push('{"n":3}');
    breakIt(w);
    expect(got).toEqual([{ n: 2, text: "x".repeat(LONG) }, { n: 3 }]);
  });

  it("drops what comes after it is closed", () => {
    const w = fakeWorker();
    const got: unknown[] = [];
    const lines = new JsonLines((v) => got.push(v), () => w.worker, LONG);
    lines.push(long);
    lines.close();
    w.answer();
    lines.push('{"n":3}');
    expect(got).toEqual([]);
    expect(w.worker.terminate).toHaveBeenCalled();
  });
});
