// Line hunks of a file change: read from a unified diff, or made from a
// whole file's text when there is no diff to read.
import { parsePatch, structuredPatch } from "diff";
import type { Hunk } from "../../engine/types";

const CONTEXT_LINES = 2;

/** The hunks of a unified diff (every file in it, in order); null when it cannot be read. */
export function hunksFromUnifiedDiff(text: string): Hunk[] | null {
  try {
    const hunks: Hunk[] = [];
    for (const file of parsePatch(text)) {
      for (const h of file.hunks) {
        const lines = h.lines.filter((l) => !l.startsWith("\\"));
        hunks.push({ oldStart: h.oldStart, oldLines: h.oldLines, newStart: h.newStart, newLines: h.newLines, lines });
      }
    }
    return hunks;
  } catch {
    return null;
  }
}

/** The hunks of a change from `before` to `after`, with two lines of context. */
export function hunksBetween(before: string, after: string): Hunk[] {
  const patch = structuredPatch("a", "b", before, after, undefined, undefined, { context: CONTEXT_LINES });
  // As in unified diff text, an empty side starts at the line before it (0 for an empty file).
  return patch.hunks.map((h) => ({
    oldStart: h.oldLines === 0 ? h.oldStart - 1 : h.oldStart,
    oldLines: h.oldLines,
    newStart: h.newLines === 0 ? h.newStart - 1 : h.newStart,
    newLines: h.newLines,
    lines: h.lines.filter((l) => !l.startsWith("\\")),
  }));
}

/**
 * The patch of one codex file change: its diff read as a unified diff when it
 * has a hunk header; else the text taken as the whole file, removed for a
 * deletion and added otherwise.
 */
export function changeHunks(diff: string, kindType: string | undefined): Hunk[] {
  if (/^@@ /m.test(diff)) {
    const hunks = hunksFromUnifiedDiff(diff);
    if (hunks && hunks.length) return hunks;
  }
  return kindType === "delete" ? hunksBetween(diff, "") : hunksBetween("", diff);
}
