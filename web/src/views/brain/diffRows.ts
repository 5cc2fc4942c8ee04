// Diff rows from the hunks of two texts: line numbers from each hunk's
// starts, removed runs paired with the added runs after them word by word.
import { diffWordsWithSpace, structuredPatch } from "diff";

export interface DiffPiece {
  text: string;
  changed: boolean;
}

export interface DiffRow {
  kind: "add" | "del" | "ctx";
  /** The new line number; the old one for a removed row. */
  num: number;
  text: string;
  /** The row's pieces, changed ones marked, for rows paired with a row of the other kind. */
  pieces?: DiffPiece[];
}

export function diffRows(before: string, after: string): DiffRow[] {
  const rows: DiffRow[] = [];
  const patch = structuredPatch("", "", before, after, undefined, undefined, { context: 2 });
  for (const hunk of patch.hunks) {
    let oldNum = hunk.oldStart;
    let newNum = hunk.newStart;
    const lines = hunk.lines.filter((l) => !l.startsWith("\\"));
    for (let i = 0; i < lines.length; ) {
      const line = lines[i];
      if (line.startsWith(" ")) {
        rows.push({ kind: "ctx", num: newNum, text: line.slice(1) });
        oldNum++;
        newNum++;
        i++;
        continue;
      }
      const removed: string[] = [];
      const added: string[] = [];
      while (i < lines.length && lines[i].startsWith("-")) removed.push(lines[i++].slice(1));
      while (i < lines.length && lines[i].startsWith("+")) added.push(lines[i++].slice(1));
      const delRows: DiffRow[] = removed.map((text) => ({ kind: "del", num: oldNum++, text }));
      const addRows: DiffRow[] = added.map((text) => ({ kind: "add", num: newNum++, text }));
      for (let k = 0; k < Math.min(delRows.length, addRows.length); k++) {
        const parts = diffWordsWithSpace(delRows[k].text, addRows[k].text);
        delRows[k].pieces = parts.filter((p) => !p.added).map((p) => ({ text: p.value, changed: !!p.removed }));
        addRows[k].pieces = parts.filter((p) => !p.removed).map((p) => ({ text: p.value, changed: !!p.added }));
      }
      rows.push(...delRows, ...addRows);
    }
  }
  return rows;
}

/** The added and removed counts of a block. */
export function diffCounts(rows: readonly DiffRow[]): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const r of rows) {
    if (r.kind === "add") added++;
    else if (r.kind === "del") removed++;
  }
  return { added, removed };
}

/** The gutter's width for the largest line number shown. */
export function gutterWidth(rows: readonly DiffRow[]): number {
  const largest = rows.reduce((m, r) => Math.max(m, r.num), 0);
  return Math.max(20, 8 * String(largest).length + 10);
}
