// An agent's lines reach the chat in the order written, a long one parsed off
// the page, the end of the agent after its last line.
import { describe, expect, it, vi } from "vitest";
import { JsonLines, type LineAsk, type LineWorker } from "./lines";
import { fakeWorker as fakeWorkerOf } from "../../../lib/fakeWorker";

/** A worker stand-in whose `answer()` answers everything asked so far. */
function fakeWorker() {
  const w = fakeWorkerOf<LineAsk, { id: number; value?: unknown }>();
  // Joins each line's parts as the worker does.
  const parts = new Map<number, string>();
  const answer = () =>
    w.asked.splice(0).forEach((a) => {
      const before = parts.get(a.id) ?? "";
      if ("part" in a) parts.set(a.id, before + a.part);
      else w.answer({ id: a.id, value: JSON.parse(before + a.text) });
    });
  return { ...w, answer };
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
    expect(w.asked).toEqual([{ id: 1, text: long }]);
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

  it("hands a line that comes in parts to the worker part by part once it is long, short ones joined on the page", () => {
    const w = fakeWorker();
    const got: unknown[] = [];
    const lines = new JsonLines((v) => got.push(v), () => w.worker, LONG);
    lines.part('{"n":');
    lines.push("1}");
    expect(got).toEqual([{ n: 1 }]);
    expect(w.asked).toEqual([]);
    const [a, b, c] = [long.slice(0, 12), long.slice(12, 24), long.slice(24)];
    lines.part(a);
    expect(w.asked).toEqual([]);
    lines.part(b);
    lines.push(c);
    lines.push('{"n":3}');
    expect(w.asked).toEqual([{ id: 1, part: a }, { id: 1, part: b }, { id: 1, text: c }]);
    expect(got).toEqual([{ n: 1 }]);
    w.answer();
    expect(got).toEqual([{ n: 1 }, { n: 2, text: "x".repeat(LONG) }, { n: 3 }]);
  });

  it.each([
    ["before its last part", (w: ReturnType<typeof fakeWorker>, last: () => void) => (w.fail(), last())],
    ["after its last part", (w: ReturnType<typeof fakeWorker>, last: () => void) => (last(), w.fail())],
  ])("parses a line in parts on the page when the worker fails %s", (_name, run) => {
    const w = fakeWorker();
    const got: unknown[] = [];
    const lines = new JsonLines((v) => got.push(v), () => w.worker, LONG);
    lines.part(long.slice(0, 25));
    lines.part(long.slice(25, 30));
    run(w, () => lines.push(long.slice(30)));
    lines.push('{"n":3}');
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
