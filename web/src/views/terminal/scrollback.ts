// Scroll-back lines kept in the memory their text needs.
//
// xterm.js keeps every line as a typed array of three 32-bit words per
// column, whatever the line holds: a short line of a 150-column terminal
// takes 1.8 KB, and a full scroll-back of 10,000 such lines 18 MB. Once a
// terminal's output has rested, the lines that have gone into its
// scroll-back keep only their cells up to the last one that is not a blank
// (no character, one column, default colours); the cells after it read as
// nothing, which is how the widget draws, selects and copies a blank tail.
// A line is made whole again before anything writes into it: the methods of
// xterm.js's line that write are wrapped for that (all but the per-cell ones,
// which only ever write lines on screen), and when the terminal grows by
// rows the scroll-back lines it brings back on screen are made whole at
// once. A line also keeps two maps (the characters of its cells that hold
// more than one code point, and its cells' extended attributes), nearly
// always empty: a scroll-back line made smaller shares one empty, frozen map
// in place of each empty pair, and a line with no cells left shares one empty
// array; both are its own again once it is made whole. xterm.js has no
// public call for any of this; where its line does not look as expected
// (another version), nothing is made smaller.
import type { Terminal } from "@xterm/xterm";

const CELL = 3;
// A cell never written: no character, one column wide (the width's bit), default colours.
const BLANK_CONTENT = 1 << 22;
// Methods of the line that only read it.
const READS = new Set([
  "constructor",
  "get",
  "getWidth",
  "hasWidth",
  "getFg",
  "getBg",
  "hasContent",
  "getCodePoint",
  "isCombined",
  "getString",
  "isProtected",
  "loadCell",
  "clone",
  "getTrimmedLength",
  "getNoBgTrimmedLength",
  "translateToString",
  "cleanupMemory",
]);
// Per-cell writes, called for every character printed: only lines on screen get them.
const PER_CELL = new Set(["set", "setCell", "setCellFromCodepoint", "addCodepointToCell"]);

interface Line {
  _data: Uint32Array;
  length: number;
  isWrapped: boolean;
  _combined?: Record<number, string>;
  _extendedAttrs?: Record<number, unknown>;
}

// What the lines made smaller share: an empty map and no cells.
const NO_ENTRIES: Record<number, never> = Object.freeze({});
const NO_CELLS = new Uint32Array(0);

function isEmpty(map: object): boolean {
  for (const _ in map) return false;
  return true;
}

interface LineList {
  length: number;
  get(index: number): Line | undefined;
}

interface Buffer {
  lines: LineList;
  ybase: number;
}

/** The normal buffer of a terminal, reached by name. */
function normalBuffer(term: Terminal): Buffer | null {
  const core = (term as unknown as { _core?: { _bufferService?: { buffers?: { normal?: Buffer } } } })._core;
  const buffer = core?._bufferService?.buffers?.normal;
  return buffer && buffer.lines && typeof buffer.lines.get === "function" ? buffer : null;
}

const isCompact = (line: Line) => line._data.length < line.length * CELL;

/** Makes a line whole: its full width, the cells after the kept ones blank. */
export function expandLine(line: Line): void {
  if (line._combined === NO_ENTRIES) line._combined = {};
  if (line._extendedAttrs === NO_ENTRIES) line._extendedAttrs = {};
  if (!isCompact(line)) return;
  const data = new Uint32Array(line.length * CELL);
  data.set(line._data);
  for (let i = line._data.length; i < data.length; i += CELL) data[i] = BLANK_CONTENT;
  line._data = data;
}

/** The cells of a line up to its last one that is not blank. */
export function keptCells(data: Uint32Array): number {
  for (let cell = data.length / CELL - 1; cell >= 0; cell--) {
    const at = cell * CELL;
    if (data[at] !== BLANK_CONTENT || data[at + 1] !== 0 || data[at + 2] !== 0) return cell + 1;
  }
  return 0;
}

/** Keeps only the cells of the line that hold something; answers whether it was made smaller. */
export function compactLine(line: Line): boolean {
  if (line._combined && line._combined !== NO_ENTRIES && isEmpty(line._combined)) line._combined = NO_ENTRIES;
  if (line._extendedAttrs && line._extendedAttrs !== NO_ENTRIES && isEmpty(line._extendedAttrs))
    line._extendedAttrs = NO_ENTRIES;
  if (isCompact(line)) return false;
  const kept = keptCells(line._data);
  // Not worth a new array for a line that is nearly full.
  if (kept * 2 > line.length) return false;
  line._data = kept === 0 ? NO_CELLS : line._data.slice(0, kept * CELL);
  return true;
}

let patched: boolean | null = null;

/** Wraps the writing methods of xterm.js's line once, so that each makes its line whole first. */
function patchLines(sample: Line | undefined): boolean {
  if (patched !== null) return patched;
  patched = false;
  if (!sample || !(sample._data instanceof Uint32Array) || typeof sample.length !== "number") return false;
  const proto = Object.getPrototypeOf(sample) as Record<string, unknown>;
  const names = Object.getOwnPropertyNames(proto);
  if (!names.includes("copyFrom") || !names.includes("resize") || !names.includes("getTrimmedLength")) return false;
  const isLine = (v: unknown): v is Line => v instanceof (proto.constructor as new () => Line);
  for (const name of names) {
    if (READS.has(name) || PER_CELL.has(name)) continue;
    const desc = Object.getOwnPropertyDescriptor(proto, name);
    if (!desc || typeof desc.value !== "function") continue;
    const write = desc.value as (this: Line, ...args: unknown[]) => unknown;
    proto[name] = function (this: Line, a?: unknown, b?: unknown, c?: unknown, d?: unknown, e?: unknown) {
      expandLine(this);
      // A line it copies from is read past its kept cells.
      if (isLine(a)) expandLine(a);
      return write.call(this, a, b, c, d, e);
    };
  }
  patched = true;
  return true;
}

/** One terminal's scroll-back, made smaller when its output rests. */
export class Scrollback {
  private readonly buffer: Buffer | null;

  constructor(term: Terminal) {
    const buffer = normalBuffer(term);
    this.buffer = buffer && patchLines(buffer.lines.get(0)) ? buffer : null;
    // Rows added to the terminal bring scroll-back lines back on screen, where they are written cell by cell.
    if (this.buffer) term.onResize(() => this.expandScreen());
  }

  get available(): boolean {
    return this.buffer !== null;
  }

  /**
   * Makes the scroll-back's lines smaller, from line `from` on and `limit`
   * lines at most; answers where to go on from, or null once done.
   */
  compact(from = 0, limit = Number.POSITIVE_INFINITY): number | null {
    const b = this.buffer;
    if (!b) return null;
    const end = Math.min(b.ybase, b.lines.length);
    let i = from;
    for (; i < end && i - from < limit; i++) {
      const line = b.lines.get(i);
      // The line under a line that wraps onto it is full; a character may still join its last cell.
      if (line && !b.lines.get(i + 1)?.isWrapped) compactLine(line);
    }
    return i < end ? i : null;
  }

  /** The memory the scroll-back's cells take, in bytes. */
  cellBytes(): number {
    const b = this.buffer;
    if (!b) return 0;
    let bytes = 0;
    for (let i = 0; i < b.lines.length; i++) bytes += b.lines.get(i)?._data.byteLength ?? 0;
    return bytes;
  }

  private expandScreen(): void {
    const b = this.buffer;
    if (!b) return;
    for (let i = b.ybase; i < b.lines.length; i++) {
      const line = b.lines.get(i);
      if (line) expandLine(line);
    }
  }
}
