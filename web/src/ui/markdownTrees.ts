// Markdown parsed off the page: a worker makes each piece of a long text into
// its HTML tree, and the page only makes elements of the trees. Parsing is
// most of what a piece costs (micromark with GFM takes tens of microseconds a
// character in the window's engine, and far more in its first runs), so a
// long reply or note never holds the page for it. Where no worker can run,
// or the worker fails, each tree is made on the page as before.
import type { Root } from "hast";
import type { ParseTree } from "./markdownTree";
import type { TreeAnswer, TreeAsk } from "./markdownServe";
import { startWorker, type PageWorker } from "../lib/worker";

/** What the client needs of a worker (a `Worker`, or a stand-in in tests). */
export type TreeWorker = PageWorker<TreeAsk, TreeAnswer>;

/** Characters of text whose trees are kept for drawing again (a few screens' worth many times over). */
export const KEPT_CHARS = 200_000;
/**
 * Characters the worker is given at most at a time: what is asked later
 * waits, and is asked again by its caller once an answer came, so that the
 * pieces a scroll brings into sight never queue behind those it left.
 */
export const AT_A_TIME_CHARS = 2400;

export class MarkdownTrees {
  private worker: TreeWorker | null | undefined;
  private readonly kept = new Map<string, Root>();
  private keptChars = 0;
  private readonly waiting = new Map<string, (() => void)[]>();
  private readonly asked = new Map<number, string>();
  private askedChars = 0;
  /** Callers told to ask again once the worker has room. */
  private readonly later = new Set<() => void>();
  /** Texts the worker could not parse: made on the page. */
  private readonly failed = new Set<string>();
  private lastId = 0;

  constructor(
    private readonly start: () => TreeWorker | null,
    private readonly parseHere: ParseTree,
    private readonly keepChars = KEPT_CHARS,
    private readonly atATime = AT_A_TIME_CHARS,
  ) {}

  /**
   * Whether the tree of `text` can be drawn without parsing on the page; if
   * not, the worker is asked for it and `done` is called once it can be
   * drawn (the tree came, or it is to be made on the page after all).
   */
  ready(text: string, done: () => void): boolean {
    if (this.kept.has(text) || this.failed.has(text)) return true;
    const worker = this.running();
    if (!worker) return true;
    const waiting = this.waiting.get(text);
    if (waiting) {
      waiting.push(done);
      return false;
    }
    if (this.askedChars > 0 && this.askedChars + text.length > this.atATime) {
      this.later.add(done);
      return false;
    }
    this.waiting.set(text, [done]);
    const id = ++this.lastId;
    this.asked.set(id, text);
    this.askedChars += text.length;
    worker.postMessage({ id, text });
    return false;
  }

  /**
   * Starts the worker and has it parse `sample` (its answer is not kept), so
   * that the first long text's pieces meet a worker that is loaded and whose
   * parser the engine has compiled.
   */
  warm(sample: string): void {
    this.running()?.postMessage({ id: 0, text: sample });
  }

  /** Whether the tree of `text` is at hand (drawing it parses nothing). */
  has(text: string): boolean {
    return this.kept.has(text);
  }

  /** The tree of `text`: the worker's when it came, else made here. */
  tree(text: string): Root {
    const tree = this.kept.get(text);
    if (!tree) return this.parseHere(text);
    // Drawn again: the last to be let go.
    this.kept.delete(text);
    this.kept.set(text, tree);
    return tree;
  }

  private running(): TreeWorker | null {
    if (this.worker === undefined) {
      this.worker = startWorker(this.start, (a) => this.answer(a), () => this.stop());
    }
    return this.worker;
  }

  private answer(answer: TreeAnswer): void {
    const text = this.asked.get(answer.id);
    if (text === undefined) return;
    this.asked.delete(answer.id);
    this.askedChars -= text.length;
    if ("tree" in answer) this.keep(text, answer.tree as Root);
    else this.failed.add(text);
    const waiting = this.waiting.get(text) ?? [];
    this.waiting.delete(text);
    const later = [...this.later];
    this.later.clear();
    for (const done of [...waiting, ...later]) done();
  }

  private keep(text: string, tree: Root): void {
    this.kept.set(text, tree);
    this.keptChars += text.length;
    for (const [old] of this.kept) {
      if (this.keptChars <= this.keepChars || old === text) break;
      this.kept.delete(old);
      this.keptChars -= old.length;
    }
  }

  /** The worker failed: every tree is made on the page from now on, those awaited included. */
  private stop(): void {
    const worker = this.worker;
    this.worker = null;
    try {
      worker?.terminate();
    } catch {
      // Already gone.
    }
    const waiting = [...this.waiting.values()].flat().concat([...this.later]);
    this.waiting.clear();
    this.asked.clear();
    this.later.clear();
    this.askedChars = 0;
    for (const done of waiting) done();
  }
}
