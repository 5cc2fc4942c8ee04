// The brain tab's pure rules: scopes, list order, link resolution as the
// core does it, front matter for display, wiki links in rendered text, the
// addresses a note may link to, and the activity list's undo rule.
import type { Change, Note } from "../../lib/commands";

export type Scope = "all" | "global" | { folder: string };

export const PROJECTS = "Proyectos/";

/** Whether a note path lies in the scope. */
export function inScope(path: string, scope: Scope): boolean {
  if (scope === "all") return true;
  if (scope === "global") return !path.startsWith(PROJECTS);
  return path.startsWith(PROJECTS + scope.folder + "/");
}

/** The folder new notes go to under a scope. */
export function scopeFolder(scope: Scope): string {
  return typeof scope === "object" ? PROJECTS + scope.folder : "Global";
}

/** The project folder names of the scope menu: every project's folder and every note's project, sorted for the locale. */
export function scopeFolders(projectFolders: readonly (string | undefined)[], notes: readonly Note[]): string[] {
  const names = new Set<string>();
  for (const f of projectFolders) if (f) names.add(f);
  for (const n of notes) if (n.project) names.add(n.project);
  return [...names].sort((a, b) => a.localeCompare(b));
}

/** The note list without a search: newest first, equal times in the listing's path order. */
export function newestFirst(notes: readonly Note[]): Note[] {
  return notes
    .map((n, i) => [n, i] as const)
    .sort((a, b) => b[0].modified - a[0].modified || a[1] - b[1])
    .map(([n]) => n);
}

/** The text up to the last "/", empty without one. */
export function folderOf(path: string): string {
  const i = path.lastIndexOf("/");
  return i < 0 ? "" : path.slice(0, i);
}

/** The muted line under a row without a search: the project, else the folder, else "/". */
export function rowPlace(note: Note): string {
  return note.project ?? (folderOf(note.path) || "/");
}

function stripMdAll(s: string): string {
  while (s.length >= 3 && s.endsWith(".md")) s = s.slice(0, -3);
  return s;
}

/** The file name of a path with one final ".md" removed. */
export function pathStem(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return name.length >= 3 && name.endsWith(".md") ? name.slice(0, -3) : name;
}

/** The project a path belongs to: the folder after "Proyectos/" when more follows it. */
export function projectOfPath(path: string): string | null {
  if (!path.startsWith(PROJECTS)) return null;
  const rest = path.slice(PROJECTS.length);
  const slash = rest.indexOf("/");
  return slash < 0 ? null : rest.slice(0, slash);
}

/**
 * The note a link names, resolved as the core resolves it for the listing's
 * `links`: trimmed, trailing ".md"s dropped, letter case ignored; with a "/"
 * the exact path wins, else the first path ending in "/" and the key; a bare
 * title prefers the referring note's folder, then global notes, then the
 * shorter path, then path order.
 */
export function resolveNoteLink(target: string, referring: string, paths: readonly string[]): string | null {
  const key = stripMdAll(target.trim()).toLowerCase();
  if (key === "") return null;
  if (key.includes("/")) {
    let suffix: string | null = null;
    for (const p of paths) {
      const k = stripMdAll(p).toLowerCase();
      if (k === key) return p;
      if (suffix === null && k.endsWith("/" + key)) suffix = p;
    }
    return suffix;
  }
  const home = folderOf(referring);
  let best: string | null = null;
  let bestKey: [number, number, number, string] | null = null;
  for (const p of paths) {
    if (pathStem(p).toLowerCase() !== key) continue;
    const k: [number, number, number, string] = [folderOf(p) !== home ? 1 : 0, projectOfPath(p) !== null ? 1 : 0, byteLength(p), p];
    if (!bestKey || lessKey(k, bestKey)) {
      best = p;
      bestKey = k;
    }
  }
  return best;
}

function byteLength(s: string): number {
  let n = 0;
  for (const ch of s) {
    const c = ch.codePointAt(0)!;
    n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return n;
}

/** Byte order of two texts (UTF-8 order is code point order). */
function compareBytes(a: string, b: string): number {
  const ia = a[Symbol.iterator]();
  const ib = b[Symbol.iterator]();
  for (;;) {
    const x = ia.next();
    const y = ib.next();
    if (x.done || y.done) return x.done && y.done ? 0 : x.done ? -1 : 1;
    const d = x.value.codePointAt(0)! - y.value.codePointAt(0)!;
    if (d !== 0) return d;
  }
}

function lessKey(a: [number, number, number, string], b: [number, number, number, string]): boolean {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return (a[i] as number) < (b[i] as number);
  return compareBytes(a[3], b[3]) < 0;
}

/** Where following an unresolved link creates its note: the title from the target's last "/" piece, in the referring note's folder. */
export function linkCreation(target: string, referring: string): { title: string; folder: string } {
  const piece = target.slice(target.lastIndexOf("/") + 1);
  return { title: piece, folder: folderOf(referring) || "Global" };
}

/** A link target shows as missing when the note lists it among its unresolved targets (letter case ignored on both sides). */
export function isUnresolved(target: string, unresolved: readonly string[]): boolean {
  const t = target.toLowerCase();
  return unresolved.some((u) => u.toLowerCase() === t);
}

/** The largest note shown and edited whole, in bytes: the most a note may hold when it is saved. */
export const WHOLE_NOTE_BYTES = 512 * 1024;

/** A note's size as the editor names it: "512 KB" under a mebibyte, else "20,0 MB". */
export function sizeText(bytes: number): string {
  if (bytes < 1024 * 1024) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1).replace(".", ",")} MB`;
}

/** What is shown of the start of a note too large to show whole: up to its last line end. */
export function shownPart(text: string): string {
  const end = text.lastIndexOf("\n");
  return end >= 0 ? text.slice(0, end + 1) : text;
}

/** The front matter (or none) and the body of a note text, for display. */
export function splitFrontMatter(text: string): { front: string | null; body: string } {
  const open = /^---\r?\n/.exec(text);
  if (!open) return { front: null, body: text };
  const rest = text.slice(open[0].length);
  const close = /^---[ \t]*(\r?\n|$)/m.exec(rest);
  if (!close) return { front: null, body: text };
  return { front: rest.slice(0, close.index), body: rest.slice(close.index + close[0].length) };
}

/** The value of a front-matter key: the first line starting with the key and a colon (letter case ignored), trimmed, one outer quote removed at each end. */
export function frontValue(front: string | null, key: string): string | null {
  if (front === null) return null;
  const k = key.toLowerCase() + ":";
  for (const line of front.split(/\r?\n/)) {
    if (!line.toLowerCase().startsWith(k)) continue;
    return line.slice(k.length).trim().replace(/^["']/, "").replace(/["']$/, "");
  }
  return null;
}

/** One [[link]] found in rendered text. */
export interface WikiMatch {
  start: number;
  end: number;
  target: string;
  label: string;
}

/** The [[links]] of a text run (an optional "!" before one is part of the match); empty targets are left as text. */
export function wikiMatches(text: string): WikiMatch[] {
  const out: WikiMatch[] = [];
  const re = /!?\[\[([^\]\n]*)\]\]/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const inner = m[1];
    const bar = inner.indexOf("|");
    const part = bar < 0 ? inner : inner.slice(0, bar);
    const hash = part.indexOf("#");
    const target = (hash < 0 ? part : part.slice(0, hash)).trim();
    if (target === "") continue;
    const label = bar < 0 ? part.trim() : inner.slice(bar + 1).trim();
    out.push({ start: m.index, end: m.index + m[0].length, target, label });
  }
  return out;
}

/** The address a note's link keeps: http, https and mailto ones and those without a scheme; any other is removed. */
export function safeHref(url: string): string {
  return /^(https?|mailto):/i.test(url) || !url.includes(":") ? url : "";
}

/** The notes other than `path` whose links hold it, in listing order. */
export function backlinks(path: string, notes: readonly Note[]): Note[] {
  return notes.filter((n) => n.path !== path && n.links.includes(path));
}

/** Whether no later change of the same note follows this one, so it may be undone. */
export function undoable(change: Change, changes: readonly Change[]): boolean {
  return !changes.some((c) => c !== change && c.path === change.path && c.created > change.created);
}

/** A folder with "~/" in front made absolute with the home folder. */
export function absoluteFolder(folder: string, home: string): string {
  return folder.startsWith("~/") ? home.replace(/\/$/, "") + "/" + folder.slice(2) : folder;
}

/** The address that opens the folder in Obsidian. */
export function obsidianUrl(folder: string): string {
  return "obsidian://open?path=" + encodeURIComponent(folder);
}

const dateFormat = new Intl.DateTimeFormat("es", { dateStyle: "medium", timeStyle: "short" });

/** A moment as the brain shows it: medium date, short time. */
export function shownDate(ms: number): string {
  return dateFormat.format(new Date(ms));
}

/** The "origin · date" line of an activity card. */
export function changeLine(change: Change): string {
  return `${change.origin} · ${shownDate(change.created)}`;
}
