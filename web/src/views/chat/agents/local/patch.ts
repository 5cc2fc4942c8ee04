// The change a write makes, as line hunks for the tool cards.
import { structuredPatch } from "diff";
import type { Hunk } from "../../engine/types";

/** Unified-diff hunks with 3 lines of context from `before` to `after`. */
export function patchOf(before: string, after: string): Hunk[] {
  const patch = structuredPatch("a", "b", before, after, undefined, undefined, { context: 3 });
  return patch.hunks.map((h) => ({
    oldStart: h.oldStart,
    oldLines: h.oldLines,
    newStart: h.newStart,
    newLines: h.newLines,
    lines: h.lines.filter((l) => l.startsWith("+") || l.startsWith("-") || l.startsWith(" ")),
  }));
}

/** Occurrences of `needle`, each search going on after the previous match; 0 for an empty needle. */
export function countOccurrences(text: string, needle: string): number {
  if (needle === "") return 0;
  let n = 0;
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length)) n++;
  return n;
}

/** The text with its one occurrence of `old` replaced, literally ("$&" stays as written). */
export function replaceOnce(text: string, old: string, replacement: string): string {
  const at = text.indexOf(old);
  return at < 0 ? text : text.slice(0, at) + replacement + text.slice(at + old.length);
}

export type FileText = { ok: true; text: string } | { ok: false; reason: "binary" };

/** Decodes base64 file bytes as strict UTF-8 (a BOM kept); NUL or ill-formed bytes refuse. */
export function decodeFile(base64: string): FileText {
  const clean = base64.replace(/[^A-Za-z0-9+/=]/g, "");
  const raw = atob(clean.slice(0, clean.length - (clean.length % 4)));
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  if (bytes.includes(0)) return { ok: false, reason: "binary" };
  try {
    return { ok: true, text: new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes) };
  } catch {
    return { ok: false, reason: "binary" };
  }
}

/** Lossy decoding, for showing a change to a file that is not clean UTF-8. */
export function decodeFileLossy(base64: string): string {
  const clean = base64.replace(/[^A-Za-z0-9+/=]/g, "");
  const raw = atob(clean.slice(0, clean.length - (clean.length % 4)));
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);
}
