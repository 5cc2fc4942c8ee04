// @vitest-environment jsdom
// A long reply with a worker to parse its pieces: a piece is drawn once its
// tree came, and a growing reply's changed last piece keeps what it showed
// until its new tree comes.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { Markdown } from "./Markdown";
import { replyPlugins } from "./markdownPlugins";
import { treeParser } from "./markdownTree";
import type { TreeAsk } from "./markdownServe";

vi.mock("../lib/shell", () => ({ openUrl: vi.fn(() => Promise.resolve()) }));

const parse = treeParser(replyPlugins);
const asked: TreeAsk[] = [];
let onmessage: ((e: { data: unknown }) => void) | null = null;
class FakeWorker {
  constructor(readonly url: URL) {}
  postMessage(m: TreeAsk) {
    asked.push(m);
  }
  addEventListener(type: string, f: (e: { data: unknown }) => void) {
    if (type === "message") onmessage = f;
  }
  terminate() {}
}
vi.stubGlobal("Worker", FakeWorker);

/** The worker answers everything asked so far. */
const answerAll = () => {
  for (const a of asked.splice(0)) onmessage?.({ data: { id: a.id, tree: structuredClone(parse(a.text)) } });
};

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  vi.useRealTimers();
});

describe("a long reply parsed by a worker", () => {
  it("draws each piece once its tree came, and keeps a changed piece until its new tree comes", () => {
    vi.useFakeTimers();
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement("div");
    root = createRoot(host);
    const paragraphs = Array.from({ length: 60 }, (_, i) => `Párrafo **${i}**: ` + "texto ".repeat(20));
    const text = paragraphs.join("\n\n");
    act(() => root!.render(<Markdown text={text} />));
    expect(host.querySelectorAll("p").length).toBe(0);
    expect(asked.length).toBeGreaterThan(0);

    const shown = () => [...host.querySelectorAll("p")].map((p) => p.textContent);
    for (let i = 0; i < 200 && shown().length < paragraphs.length; i++) {
      act(() => answerAll());
      act(() => vi.runOnlyPendingTimers());
    }
    expect(shown()).toEqual(paragraphs.map((t) => t.replace(/\*\*/g, "").trim()));
    expect(host.querySelectorAll("strong").length).toBe(60);

    // The reply grows: its last piece shows what it did until the worker answers.
    act(() => root!.render(<Markdown text={text + " y **más**"} />));
    act(() => vi.runOnlyPendingTimers());
    expect(shown().at(-1)).toBe(paragraphs.at(-1)!.replace(/\*\*/g, "").trim());
    expect(asked.map((a) => a.text.endsWith("y **más**"))).toContain(true);
    act(() => answerAll());
    act(() => vi.runOnlyPendingTimers());
    expect(shown().at(-1)).toMatch(/y más$/);
  });
});
