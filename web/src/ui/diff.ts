// Diff rows for the code and diff block: hunks from two texts, rows with line
// numbers, and the changed words of paired removed and added lines.
import { diffWordsWithSpace, structuredPatch } from "diff";

/** One hunk of a line diff; every line begins with "+", "-" or a space. */
export interface Hunk {
  oldStart: number;
  oldLines: number;
  newStart: number;
  newLines: number;
  lines: string[];
}

/** A piece of a row's text; `changed` marks the words that differ from its pair. */
export interface Piece {
  text: string;
  changed: boolean;
}

export interface DiffRow {
  type: "add" | "del" | "ctx";
  /** The number shown: the new line's, or the old one's for a removed row. */
  number: number;
  text: string;
  /** Set on paired rows only. */
  pieces?: Piece[];
}

/** The hunks of a change from one text to another, with two lines of context. */
export function hunksFromTexts(before: string, after: string): Hunk[] {
  const patch = structuredPatch("a", "b", before, after, undefined, undefined, { context: 2 });
  return patch.hunks.map((h) => ({ oldStart: h.oldStart, oldLines: h.oldLines, newStart: h.newStart, newLines: h.newLines, lines: h.lines }));
}

function pair(oldText: string, newText: string): [Piece[], Piece[]] {
  const del: Piece[] = [];
  const add: Piece[] = [];
  for (const part of diffWordsWithSpace(oldText, newText)) {
    if (part.removed) del.push({ text: part.value, changed: true });
    else if (part.added) add.push({ text: part.value, changed: true });
    else {
      del.push({ text: part.value, changed: false });
      add.push({ text: part.value, changed: false });
    }
  }
  return [del, add];
}

/** The rows of a list of hunks: removed runs first, then added runs, paired line by line. */
export function diffRows(hunks: readonly Hunk[]): DiffRow[] {
  const rows: DiffRow[] = [];
  for (const h of hunks) {
    let oldNo = h.oldStart;
    let newNo = h.newStart;
    const lines = h.lines.filter((l) => !l.startsWith("\\"));
    let i = 0;
    while (i < lines.length) {
      const line = lines[i];
      if (line.startsWith("-")) {
        const removed: string[] = [];
        while (i < lines.length && lines[i].startsWith("-")) removed.push(lines[i++].slice(1));
        const added: string[] = [];
        while (i < lines.length && lines[i].startsWith("+")) added.push(lines[i++].slice(1));
        const pairs = Math.min(removed.length, added.length);
        const delPieces: Piece[][] = [];
        const addPieces: Piece[][] = [];
        for (let k = 0; k < pairs; k++) {
          const [d, a] = pair(removed[k], added[k]);
          delPieces.push(d);
          addPieces.push(a);
        }
        removed.forEach((text, k) => rows.push({ type: "del", number: oldNo++, text, ...(k < pairs ? { pieces: delPieces[k] } : {}) }));
        added.forEach((text, k) => rows.push({ type: "add", number: newNo++, text, ...(k < pairs ? { pieces: addPieces[k] } : {}) }));
      } else if (line.startsWith("+")) {
        rows.push({ type: "add", number: newNo++, text: line.slice(1) });
        i++;
      } else {
        rows.push({ type: "ctx", number: newNo, text: line.slice(1) });
        oldNo++;
        newNo++;
        i++;
      }
    }
  }
  return rows;
}

/** Added and removed rows of a block. */
export function rowCounts(rows: readonly DiffRow[]): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const r of rows) {
    if (r.type === "add") added++;
    else if (r.type === "del") removed++;
  }
  return { added, removed };
}

/** What the copy button of a diff copies: every row that is not a removed row. */
export function copyTextOfRows(rows: readonly DiffRow[]): string {
  return rows
    .filter((r) => r.type !== "del")
    .map((r) => r.text)
    .join("\n");
}

/** Width of the line-number gutter in px. */
export function gutterWidth(largest: number): number {
  return Math.max(20, 8 * String(Math.max(1, largest)).length + 10);
}

/** Tokens of one code line for colouring. */
export interface CodeToken {
  text: string;
  kind: "plain" | "string" | "number" | "keyword" | "call";
}

const KEYWORDS = new Set(
  "import from export default async function const let var await return if else for while new throw try catch null true false undefined fn pub use impl struct enum match mut def class self None True False type interface".split(
    " ",
  ),
);

const TOKEN = /("(?:[^"\\]|\\.)*"?|'(?:[^'\\]|\\.)*'?|`(?:[^`\\]|\\.)*`?)|(\b\d[\d_]*(?:\.\d+)?\b)|([A-Za-z_$][\w$]*)(?=\s*\()|([A-Za-z_$][\w$]*)/g;

/** Splits a line into coloured pieces: quoted texts and numbers, keywords, names before "(". */
export function tokenizeLine(line: string): CodeToken[] {
  const out: CodeToken[] = [];
  let last = 0;
  const push = (text: string, kind: CodeToken["kind"]) => {
    if (!text) return;
    const prev = out[out.length - 1];
    if (prev && prev.kind === kind && kind === "plain") prev.text += text;
    else out.push({ text, kind });
  };
  for (const m of line.matchAll(TOKEN)) {
    const at = m.index ?? 0;
    push(line.slice(last, at), "plain");
    if (m[1] !== undefined) push(m[1], "string");
    else if (m[2] !== undefined) push(m[2], "number");
    else if (m[3] !== undefined) push(m[3], KEYWORDS.has(m[3]) ? "keyword" : "call");
    else push(m[4], KEYWORDS.has(m[4]) ? "keyword" : "plain");
    last = at + m[0].length;
  }
  push(line.slice(last), "plain");
  return out;
}
