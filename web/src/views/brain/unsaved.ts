// Note typing that could not be written. A copy of it stays in the data
// folder ("unsaved-notes.json", one entry per note of a vault) until a write
// of the note succeeds, so that neither a quit nor a crash loses it, and the
// note's next editor offers it back. As the window closes, the open editors
// and the typing they left behind are written one last time, and what still
// fails is named for the window's question.
import { beforeQuit, errorText, Store, type UnsavedNote } from "../../lib/shell";
import { brainRead, brainWrite } from "../../lib/commands";

export const UNSAVED_FILE = "unsaved-notes.json";

/** The copy of a note's typing kept in the data folder. */
export interface KeptTyping {
  vault: string;
  path: string;
  text: string;
  /** When it was kept, in milliseconds since the epoch. */
  at: number;
}

export const agentChanged = (path: string) => `Un agente cambió ${path} mientras escribías`;
export const noteGone = (path: string) => `${path} ya no está en el cerebro`;

/**
 * Typing whose editor closed before it could be written (an agent had
 * changed the note under it, or the write failed), with the text on disk it
 * was typed over; the note's next editor in this page takes it up again.
 */
export const heldTyping = new Map<string, { vault: string; text: string; base: string | null }>();

const keyOf = (vault: string, path: string) => JSON.stringify([vault, path]);

let opened: Promise<{ store: Store; keys: Set<string> }> | null = null;
// One operation at a time, in the order asked.
let queue: Promise<unknown> = Promise.resolve();

function store(): Promise<{ store: Store; keys: Set<string> }> {
  if (!opened) {
    opened = (async () => {
      const s = await Store.load(UNSAVED_FILE, { autoSave: 0, defaults: {} });
      return { store: s, keys: new Set(await s.keys()) };
    })();
    opened.catch(() => (opened = null));
  }
  return opened;
}

function queued<T>(op: () => Promise<T>): Promise<T> {
  const run = queue.then(op, op);
  queue = run.catch(() => {});
  return run;
}

/** Keeps a copy of the typing; true once it is written in the data folder. */
export function keepTyping(vault: string, path: string, text: string): Promise<boolean> {
  return queued(async () => {
    const { store: s, keys } = await store();
    const key = keyOf(vault, path);
    const kept: KeptTyping = { vault, path, text, at: Date.now() };
    await s.set(key, kept);
    keys.add(key);
    await s.save();
    return true;
  }).catch(() => false);
}

/** Forgets the copy of a note's typing (written, or given up); nothing is written when there is none. */
export function dropTyping(vault: string, path: string): Promise<void> {
  return queued(async () => {
    const { store: s, keys } = await store();
    const key = keyOf(vault, path);
    if (!keys.has(key)) return;
    keys.delete(key);
    await s.delete(key);
    await s.save();
  }).catch(() => {});
}

/** The copy kept for a note, if any. */
export function keptTyping(vault: string, path: string): Promise<KeptTyping | undefined> {
  return queued(async () => {
    const { store: s, keys } = await store();
    const key = keyOf(vault, path);
    if (!keys.has(key)) return undefined;
    const v = await s.get<Partial<KeptTyping>>(key);
    if (!v || typeof v !== "object" || typeof v.text !== "string") return undefined;
    return { vault, path, text: v.text, at: typeof v.at === "number" ? v.at : 0 };
  }).catch(() => undefined);
}

/** What an open editor does as the window closes: writes its typing and answers what it could not write. */
export type EditorQuit = () => Promise<UnsavedNote | null>;
const editors = new Set<EditorQuit>();
let installed = false;

/** Registers an open editor for the window's close; answers the function that removes it. */
export function whileOpen(quit: EditorQuit): () => void {
  if (!installed) {
    installed = true;
    beforeQuit(writeAllAtQuit);
  }
  editors.add(quit);
  return () => editors.delete(quit);
}

/** Writes held typing unless an agent changed the note under it; the note left unwritten otherwise. */
async function writeHeld(path: string, held: { vault: string; text: string; base: string | null }): Promise<UnsavedNote | null> {
  let error: string;
  try {
    const onDisk = held.base === null ? null : await brainRead(held.vault, path).catch(() => null);
    if (onDisk !== null && onDisk !== held.base && onDisk !== held.text) {
      error = agentChanged(path);
    } else {
      await brainWrite(held.vault, path, held.text);
      if (heldTyping.get(path) === held) heldTyping.delete(path);
      await dropTyping(held.vault, path);
      return null;
    }
  } catch (e) {
    error = errorText(e);
  }
  return { path, error, kept: await keepTyping(held.vault, path, held.text) };
}

async function writeAllAtQuit(): Promise<UnsavedNote[]> {
  const answers = await Promise.all([
    ...[...editors].map((quit) => quit().catch((e): UnsavedNote | null => (console.error(e), null))),
    ...[...heldTyping].map(([path, held]) => writeHeld(path, held)),
  ]);
  return answers.filter((a): a is UnsavedNote => a !== null);
}
