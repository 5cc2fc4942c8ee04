// Output that a terminal far behind would parse only to scroll it away.
//
// A terminal keeps its screen and a scroll-back of a fixed number of lines.
// When the output waiting to be parsed holds more line ends after a point
// than screen and scroll-back together, nothing written before that point
// stays in sight, and a run of plain text before it changes nothing but
// what it writes: its characters, tabs and backspaces, its line ends, and
// the colours and styles it sets (SGR). Such a run is left out, and its
// colours and styles after their last reset are written in its place, so
// that the text after it starts in the same state. The run starts where the
// parser is at rest after a line end and ends after one (CR LF), so the
// cursor is at the start of a line on both sides; anything else (another
// escape sequence, a bell, a C1 control) ends it.

const LF = 0x0a;
const CR = 0x0d;
const ESC = 0x1b;
// Runs shorter than this are parsed as they are.
export const UNSEEN_MIN = 64 * 1024;
// A run whose styles would need more sequences than this ends there.
const STYLES_MAX = 64;

export interface UnseenRun {
  /** The bytes of the queue, from its start, that can be left out. */
  bytes: number;
  /** The colour and style sequences to write in their place. */
  styles: string;
}

/**
 * The run at the start of `chunks` (which starts a line, the parser at
 * rest) that can be left out, given the number of lines the terminal keeps
 * in sight and in its scroll-back; null when there is none worth it.
 */
export function unseenRun(chunks: readonly Uint8Array[], keptLines: number): UnseenRun | null {
  const starts: number[] = [];
  let total = 0;
  for (const c of chunks) {
    starts.push(total);
    total += c.byteLength;
  }
  if (total < UNSEEN_MIN) return null;
  // Where the lines that stay in sight begin: `keptLines` line ends (and one to spare) before the end.
  let limit = -1;
  let ends = 0;
  for (let ci = chunks.length - 1; ci >= 0 && limit < 0; ci--) {
    const c = chunks[ci];
    for (let i = c.byteLength - 1; i >= 0; i--) {
      if (c[i] === LF && ++ends > keptLines) {
        limit = starts[ci] + i;
        break;
      }
    }
  }
  if (limit < UNSEEN_MIN) return null;

  // The bytes in order, across the chunks.
  let ci = 0;
  let off = 0;
  const next = (): number => {
    while (off >= chunks[ci].byteLength) {
      ci++;
      off = 0;
    }
    return chunks[ci][off++];
  };
  let lineEnd = 0; // after the last CR LF of the run so far
  let styles: string[] = [];
  let stylesAtLineEnd = "";
  let prev = -1;
  let at = 0;
  scan: while (at < limit) {
    const b = next();
    at++;
    if (b === ESC) {
      // Only CSI, digits, ";" and ":", then "m": a colour or style.
      if (at >= limit || next() !== 0x5b) break;
      at++;
      let params = "";
      for (;;) {
        if (at >= limit) break scan;
        const p = next();
        at++;
        if ((p >= 0x30 && p <= 0x39) || p === 0x3b || p === 0x3a) params += String.fromCharCode(p);
        else if (p === 0x6d) break;
        else break scan;
      }
      if (/^[0;]*$/.test(params)) styles = ["\x1b[0m"];
      else if (styles.length >= STYLES_MAX) break;
      else styles.push("\x1b[" + params + "m");
      prev = 0x6d;
      continue;
    }
    if (b === LF) {
      if (prev === CR) {
        lineEnd = at;
        stylesAtLineEnd = styles.join("");
      }
    } else if (b < 0x20 ? b !== CR && b !== 0x09 && b !== 0x08 : b === 0x7f) {
      break;
    } else if (b === 0xc2) {
      // U+0080 to U+009F are C1 controls (U+009B is a CSI); a lone lead byte ends the run too.
      if (at >= limit) break;
      const n = next();
      at++;
      if (n < 0xa0 || n > 0xbf) break;
    }
    prev = b;
  }
  if (lineEnd < UNSEEN_MIN) return null;
  return { bytes: lineEnd, styles: stylesAtLineEnd };
}

interface Core {
  _inputHandler?: { _parser?: { currentState?: number } };
  _bufferService?: { rows: number; buffers?: { active: unknown; normal: { scrollTop: number; scrollBottom: number } } };
}

/**
 * Whether output can be left out at this point of the terminal: its parser
 * at rest (not inside a sequence), the normal screen shown (the other one
 * has no scroll-back) and scrolling over all its rows, so that every line
 * end at the bottom sends a line into the scroll-back. xterm.js is read by
 * name; where it does not look as expected, nothing is left out.
 */
export function canLeaveOut(term: import("@xterm/xterm").Terminal): boolean {
  const core = (term as unknown as { _core?: Core })._core;
  const buffers = core?._bufferService?.buffers;
  if (!core || !buffers || core._inputHandler?._parser?.currentState !== 0) return false;
  const normal = buffers.normal;
  return buffers.active === normal && normal.scrollTop === 0 && normal.scrollBottom === core._bufferService!.rows - 1;
}
