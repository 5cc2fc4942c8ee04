// An agent's output lines read as JSON in the order they came. A long line
// (a reply of megabytes) is parsed by a worker, since `JSON.parse` of it
// would hold the page for longer than a frame many times over; the lines
// after it wait for it. Where no worker runs, or it fails, lines are parsed
// on the page.

import { startWorker, type PageWorker } from "../../../lib/worker";

/** A line longer than this is parsed off the page. */
export const LONG_LINE_CHARS = 256 * 1024;

/** What the reader needs of a worker (a `Worker`, or a stand-in in tests). */
export type LineWorker = PageWorker<{ id: number; text: string }, { id: number; value?: unknown; error?: string }>;

interface Line {
  id: number;
  text: string;
  /** Parsed (or found not to be JSON: undefined). */
  done: boolean;
  value?: unknown;
}

const parseHere = (text: string): unknown => {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
};

export class JsonLines {
  private readonly lines: Line[] = [];
  private readonly after: (() => void)[] = [];
  private worker: LineWorker | null | undefined;
  private lastId = 0;
  private closed = false;

  /** `deliver` gets each line that is JSON, in order. */
  constructor(
    private readonly deliver: (value: unknown) => void,
    private readonly start: () => LineWorker | null,
    private readonly longChars = LONG_LINE_CHARS,
  ) {}

  push(text: string): void {
    if (this.closed) return;
    if (this.lines.length === 0 && text.length <= this.longChars) {
      this.give(parseHere(text));
      return;
    }
    const line: Line = { id: ++this.lastId, text, done: false };
    this.lines.push(line);
    const worker = text.length > this.longChars ? this.running() : null;
    if (worker) worker.postMessage({ id: line.id, text });
    else {
      line.done = true;
      line.value = parseHere(text);
    }
    this.flush();
  }

  /** Runs `f` once every line pushed so far was delivered (at once when none waits). */
  whenRead(f: () => void): void {
    if (this.lines.length === 0) f();
    else this.after.push(f);
  }

  /** Later lines and answers are dropped. */
  close(): void {
    this.closed = true;
    this.lines.length = 0;
    this.after.length = 0;
    this.worker?.terminate();
    this.worker = null;
  }

  private give(value: unknown): void {
    if (value !== undefined) this.deliver(value);
  }

  private flush(): void {
    while (!this.closed && this.lines.length > 0 && this.lines[0].done) {
      const line = this.lines.shift()!;
      this.give(line.value);
    }
    if (this.lines.length > 0 || this.closed) return;
    const after = this.after.splice(0);
    for (const f of after) f();
  }

  private running(): LineWorker | null {
    if (this.worker !== undefined) return this.worker;
    this.worker = startWorker(
      this.start,
      (answer) => {
        const line = this.lines.find((l) => l.id === answer.id);
        if (!line) return;
        line.done = true;
        line.value = "error" in answer ? undefined : answer.value;
        this.flush();
      },
      () => this.fail(),
    );
    return this.worker;
  }

  /** The worker failed: what it was given is parsed here, and so is every later line. */
  private fail(): void {
    try {
      this.worker?.terminate();
    } catch {
      // Already gone.
    }
    this.worker = null;
    for (const line of this.lines) {
      if (line.done) continue;
      line.done = true;
      line.value = parseHere(line.text);
    }
    this.flush();
  }
}

/** A reader whose long lines go to the page's JSON worker. */
export function jsonLines(deliver: (value: unknown) => void): JsonLines {
  return new JsonLines(deliver, () =>
    typeof Worker === "undefined" ? null : new Worker(new URL("./lines.worker.ts", import.meta.url), { type: "module" }),
  );
}
