// @vitest-environment jsdom
// Long texts' pieces are parsed by a worker and drawn from its trees: the
// trees make the same markup as parsing on the page, each text is asked once,
// and a worker that fails or is missing leaves the parsing to the page.
import { describe, expect, it, vi } from "vitest";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import ReactMarkdown from "react-markdown";
import type { Root } from "hast";
import { treeParser } from "./markdownTree";
import { MarkdownTrees, type TreeWorker } from "./markdownTrees";
import { fakeWorker as fakeWorkerOf } from "../lib/fakeWorker";
import type { TreeAnswer, TreeAsk } from "./markdownServe";
import { replyPlugins } from "./markdownPlugins";
import { fromTree } from "./useTree";
import { notePlugins } from "../views/brain/noteLinks";

const fakeWorker = () => fakeWorkerOf<TreeAsk, TreeAnswer>();

const parse = treeParser(replyPlugins);
const treeOf = (text: string) => parse(text);

describe("trees made off the page", () => {
  const texts = [
    "# Título\n\nTexto con **negrita**, _cursiva_, `código` y [web](https://example.org) ![img](http://x/p.png)",
    "<img src=x onerror=alert(1)> <b>b</b>\n\n[x](javascript:alert(1))",
    "```ts\nconst a = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [ ] tarea\n- uno\n  - dentro\n\n> cita",
    "Un enlace a [[Nota 1]] y a [[Otra|otra]] en `[[código]]`.",
  ];

  it.each([
    ["replies", replyPlugins],
    ["notes", notePlugins],
  ] as const)("draw %s as parsing on the page does", (_kind, plugins) => {
    const parseTree = treeParser(plugins);
    for (const text of texts) {
      const direct = renderToStaticMarkup(createElement(ReactMarkdown, { remarkPlugins: plugins }, text));
      // The tree crosses to the page as a structured clone.
      const tree = structuredClone(parseTree(text));
      const drawn = renderToStaticMarkup(createElement(ReactMarkdown, { rehypePlugins: [[fromTree, tree]] }, ""));
      expect(drawn).toBe(direct);
    }
  });

  it("asks the worker once per text and keeps its tree for drawing", () => {
    const w = fakeWorker();
    const here = vi.fn(treeOf);
    const trees = new MarkdownTrees(() => w.worker, here);
    const done = [vi.fn(), vi.fn()];
    expect(trees.ready("uno", done[0])).toBe(false);
    expect(trees.ready("uno", done[1])).toBe(false);
    expect(w.asked.map((a) => a.text)).toEqual(["uno"]);
    const tree = treeOf("uno");
    w.answer({ id: w.asked[0].id, tree });
    expect(done[0]).toHaveBeenCalledOnce();
    expect(done[1]).toHaveBeenCalledOnce();
    expect(trees.ready("uno", vi.fn())).toBe(true);
    expect(trees.tree("uno")).toBe(tree);
    expect(here).not.toHaveBeenCalled();
  });

  it("gives the worker a bounded amount of text at a time, and calls back what waited once it answers", () => {
    const w = fakeWorker();
    const trees = new MarkdownTrees(() => w.worker, treeOf, 100, 8);
    const waited = vi.fn();
    expect(trees.ready("aaaa", vi.fn())).toBe(false);
    expect(trees.ready("bbbb", vi.fn())).toBe(false);
    expect(trees.ready("cccc", waited)).toBe(false);
    expect(w.asked.map((a) => a.text)).toEqual(["aaaa", "bbbb"]);
    w.answer({ id: w.asked[0].id, tree: treeOf("aaaa") });
    expect(waited).toHaveBeenCalledOnce();
    expect(trees.ready("cccc", vi.fn())).toBe(false);
    expect(w.asked.map((a) => a.text)).toEqual(["aaaa", "bbbb", "cccc"]);
  });

  it("keeps the trees of a bounded amount of text, the last drawn longest", () => {
    const w = fakeWorker();
    const trees = new MarkdownTrees(() => w.worker, treeOf, 10);
    for (const text of ["aaaa", "bbbb", "cccc"]) {
      trees.ready(text, () => {});
      w.answer({ id: w.asked.at(-1)!.id, tree: treeOf(text) });
      if (text === "bbbb") trees.tree("aaaa");
    }
    expect(["aaaa", "bbbb", "cccc"].filter((t) => trees.has(t))).toEqual(["aaaa", "cccc"]);
  });

  it.each<[string, (w: ReturnType<typeof fakeWorker>, trees: MarkdownTrees) => void, boolean]>([
    ["the worker fails: what was awaited and all later texts are parsed here", (w) => w.fail(), true],
    ["one text cannot be parsed there: it is parsed here", (w) => w.answer({ id: w.asked[0].id, error: "x" }), false],
  ])("%s", (_name, breakIt, all) => {
    const w = fakeWorker();
    const here = vi.fn(treeOf);
    const trees = new MarkdownTrees(() => w.worker, here);
    const done = vi.fn();
    trees.ready("uno", done);
    breakIt(w, trees);
    expect(done).toHaveBeenCalledOnce();
    expect(trees.ready("uno", vi.fn())).toBe(true);
    expect(trees.ready("dos", vi.fn())).toBe(all);
    expect((trees.tree("uno") as Root).children.length).toBeGreaterThan(0);
    expect(here).toHaveBeenCalledWith("uno");
    if (all) expect(w.worker.terminate).toHaveBeenCalled();
  });

  it.each<[string, () => TreeWorker | null]>([
    ["no worker can run", () => null],
    ["starting one throws", () => { throw new Error("CSP"); }],
  ])("everything is ready when %s, and parsed here", (_name, start) => {
    const here = vi.fn(treeOf);
    const trees = new MarkdownTrees(start, here);
    expect(trees.ready("uno", vi.fn())).toBe(true);
    trees.tree("uno");
    expect(here).toHaveBeenCalledWith("uno");
  });
});
