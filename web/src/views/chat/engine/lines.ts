// An agent's output lines read as JSON in the order they came. A long line
// (a reply of megabytes) is parsed by a worker, since `JSON.parse` of it
// would hold the page for longer than a frame many times over; the lines
// after it wait for it. A line that comes in parts goes to the worker part
// by part as they come, so that the page neither joins it nor hands it over
// in one piece (each of those takes tens of milliseconds at a few MB). Where
// no worker runs, or it fails, lines are parsed on the page.

import { startWorker, type PageWorker } from "../../../lib/worker";

/** A line longer than this is parsed off the page. */
export const LONG_LINE_CHARS = 256 * 1024;

/** What the reader needs of a worker (a `Worker`, or a stand-in in tests). */
export type LineWorker = PageWorker<LineAsk, { id: number; value?: unknown; error?: string }>;

/** A line's part (more follow), or its last part or whole text (the worker joins it to the parts before). */
export type LineAsk = { id: number; part: string } | { id: number; text: string };

interface Line {
  id: number;
  /** Its text, in the parts it came in. */
  parts: string[];
  /** Its last part came. */
  whole: boolean;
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
  /** The parts of the line that is coming, and, once it was found long, its place among the lines. */
  private coming: { parts: string[]; chars: number; line: Line | null } | null = null;

  /** `deliver` gets each line that is JSON, in order. */
  constructor(
    private readonly deliver: (value: unknown) => void,
    private readonly start: () => LineWorker | null,
    private readonly longChars = LONG_LINE_CHARS,
  ) {}

  /** A part of a line; the line's last part comes to `push`. */
  part(text: string): void {
    if (this.closed) return;
    const coming = (this.coming ??= { parts: [], chars: 0, line: null });
    coming.parts.push(text);
    coming.chars += text.length;
    if (coming.line) {
      this.worker?.postMessage({ id: coming.line.id, part: text });
      return;
    }
    if (coming.chars <= this.longChars) return;
    const worker = this.running();
    if (!worker) return;
    const line: Line = { id: ++this.lastId, parts: coming.parts, whole: false, done: false };
    this.lines.push(line);
    coming.line = line;
    for (const part of coming.parts) worker.postMessage({ id: line.id, part });
  }

  /** A whole line, or the last part of one that came in parts. */
  push(text: string): void {
    if (this.closed) return;
    const coming = this.coming;
    this.coming = null;
    if (coming?.line) {
      const line = coming.line;
      line.parts.push(text);
      line.whole = true;
      if (this.worker) this.worker.postMessage({ id: line.id, text });
      else this.parseLine(line);
      this.flush();
      return;
    }
    if (coming) text = coming.parts.join("") + text;
    if (this.lines.length === 0 && text.length <= this.longChars) {
      this.give(parseHere(text));
      return;
    }
    const line: Line = { id: ++this.lastId, parts: [text], whole: true, done: false };
    this.lines.push(line);
    const worker = text.length > this.longChars ? this.running() : null;
    if (worker) worker.postMessage({ id: line.id, text });
    else this.parseLine(line);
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
    this.coming = null;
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
        line.parts = [];
        line.value = "error" in answer ? undefined : answer.value;
        this.flush();
      },
      () => this.fail(),
    );
    return this.worker;
  }

  private parseLine(line: Line): void {
    line.done = true;
    line.value = parseHere(line.parts.length === 1 ? line.parts[0] : line.parts.join(""));
    line.parts = [];
  }

  /**
   * The worker failed: what it was given is parsed here, and so is every
   * later line (one still coming once its last part came).
   */
  private fail(): void {
    try {
      this.worker?.terminate();
    } catch {
      // Already gone.
    }
    this.worker = null;
    for (const line of this.lines) if (!line.done && line.whole) this.parseLine(line);
    this.flush();
  }
}

/** A reader whose long lines go to the page's JSON worker. */
export function jsonLines(deliver: (value: unknown) => void): JsonLines {
  return new JsonLines(deliver, () =>
    typeof Worker === "undefined" ? null : new Worker(new URL("./lines.worker.ts", import.meta.url), { type: "module" }),
  );
}
