// The text of one open note: loaded and loaded again as the listing shows it
// changed, typing written after a pause and when the editor ends, an agent's
// change under unsaved typing asked about rather than overwritten, a note
// gone from the vault not made again unasked, and typing kept from an
// earlier run that could not be written offered back.
import { useCallback, useEffect, useRef, useState } from "react";
import { brainReadPart, brainWrite, type Note } from "../../lib/commands";
import { shownPart, splitFrontMatter, WHOLE_NOTE_BYTES } from "./notes";
import { currentVault as vault, refreshBrain } from "./state";
import { agentChanged, dropTyping, heldTyping, keepTyping, keptTyping, noteGone, whileOpen, type KeptTyping } from "./unsaved";

export const AUTOSAVE_MS = 600;

export const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

/** A note as read for the editor: the whole text, or only its start when the note is too large to show whole. */
async function readNote(vault: string, path: string): Promise<{ text: string; size: number | null }> {
  const read = await brainReadPart(vault, path, WHOLE_NOTE_BYTES);
  return read.size <= WHOLE_NOTE_BYTES ? { text: read.text, size: null } : { text: shownPart(read.text), size: read.size };
}

export interface NoteText {
  /** The text shown or being edited; null until first loaded. */
  text: string | null;
  mode: "read" | "edit";
  setMode: (mode: "read" | "edit") => void;
  /** The size of a note shown only in part (too large to show, and so to save, whole); null when whole. */
  part: number | null;
  error: string | null;
  setError: (error: string | null) => void;
  /** The agent's version of the note, changed under unsaved typing. */
  conflict: string | null;
  /** Typing kept from an earlier run that could not be written. */
  offer: KeptTyping | null;
  /** Whether typing waits to be written. */
  dirty: () => boolean;
  type: (value: string) => void;
  save: () => Promise<void>;
  /** Writes what the editor holds: the gone note is there again. */
  makeAgain: () => Promise<void>;
  /** Leaves the gone note; typing in it is given up. */
  leaveGone: () => void;
  keepMine: () => Promise<void>;
  takeTheirs: () => void;
  recover: () => void;
  discard: () => void;
  /** Pending typing is given up without a write (the note is being deleted). */
  forget: () => void;
}

export function useNoteText(note: Note, gone: boolean, onClosed: () => void): NoteText {
  const [text, setText] = useState<string | null>(null);
  const [mode, setMode] = useState<"read" | "edit">("read");
  const [error, setError] = useState<string | null>(null);
  const [conflict, setConflict] = useState<string | null>(null);
  const [offer, setOffer] = useState<KeptTyping | null>(null);
  const [part, setPart] = useState<number | null>(null);
  const path = note.path;
  const live = useRef(true);
  const dirty = useRef(false);
  const latest = useRef("");
  // The text on disk as this editor last saw it (loaded or written).
  const base = useRef<string | null>(null);
  const conflictRef = useRef<string | null>(null);
  // The agent's version in a conflict is only the start of a note too large to show whole.
  const theirsPart = useRef<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const loads = useRef(0);
  // A save is checking the note on disk or writing it: a load meanwhile would take the text it is
  // about to judge (an agent's change) as seen, and so overwrite it unasked.
  const saving = useRef(false);
  const saves = useRef<Promise<void>>(Promise.resolve());
  const firstLoad = useRef(true);
  const lastError = useRef("");
  const goneRef = useRef(gone);
  goneRef.current = gone;

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const load = useCallback(() => {
    const mine = ++loads.current;
    readNote(vault(), path).then(
      ({ text: content, size }) => {
        if (!live.current || dirty.current || saving.current || mine !== loads.current) return;
        // Only a note shown whole can be written back: a part is never saved over the whole.
        base.current = size === null ? content : null;
        const held = heldTyping.get(path);
        if (held !== undefined) {
          heldTyping.delete(path);
          firstLoad.current = false;
          latest.current = held.text;
          dirty.current = true;
          setText(held.text);
          setMode("edit");
          if (size !== null || (held.text !== content && held.base !== content)) {
            conflictRef.current = content;
            theirsPart.current = size;
            setConflict(content);
          } else {
            // Only the write had failed: it is tried again.
            stopTimer();
            timer.current = setTimeout(() => void saveRef.current(), AUTOSAVE_MS);
          }
          return;
        }
        latest.current = content;
        setText(content);
        setPart(size);
        if (size !== null) setMode("read");
        if (firstLoad.current) {
          firstLoad.current = false;
          if (size === null && splitFrontMatter(content).body.trim() === "") setMode("edit");
          const where = vault();
          void keptTyping(where, path).then((copy) => {
            if (!copy || !live.current || dirty.current) return;
            // Written after all (the copy outlived the write).
            if (copy.text === base.current) void dropTyping(where, path);
            else setOffer(copy);
          });
        }
      },
      (e) => {
        if (live.current && mine === loads.current) setError(errorText(e));
      },
    );
  }, [path]);

  /**
   * Writes pending typing; an agent's change under it is asked about first, never overwritten,
   * and a note gone from the vault is not made again unasked: its typing waits in the editor and
   * in the data folder.
   */
  const save = useCallback((): Promise<void> => {
    // One save at a time: a second one started while the first is still writing would take the
    // first one's text on disk for an agent's change.
    const next = saves.current.then(saveNow);
    saves.current = next.catch(() => {});
    return next;
  }, [path]);

  const saveNow = async (): Promise<void> => {
    stopTimer();
    if (!dirty.current || conflictRef.current !== null) return;
    if (goneRef.current) {
      void keepTyping(vault(), path, latest.current);
      return;
    }
    dirty.current = false;
    saving.current = true;
    const loadsBefore = loads.current;
    try {
      await checkAndWrite();
    } finally {
      saving.current = false;
      // What a load asked for meanwhile is read again now.
      if (loads.current !== loadsBefore && live.current) load();
    }
  };

  const checkAndWrite = async (): Promise<void> => {
    const content = latest.current;
    const where = vault();
    if (base.current !== null) {
      const onDisk = await readNote(where, path).catch(() => null);
      if (onDisk !== null && (onDisk.size !== null || (onDisk.text !== base.current && onDisk.text !== content))) {
        dirty.current = true;
        conflictRef.current = onDisk.text;
        theirsPart.current = onDisk.size;
        if (live.current) setConflict(onDisk.text);
        else heldTyping.set(path, { vault: where, text: content, base: base.current });
        void keepTyping(where, path, content);
        return;
      }
    }
    try {
      await brainWrite(where, path, content);
      base.current = content;
      lastError.current = "";
      if (live.current) setError(null);
      void dropTyping(where, path);
    } catch (e) {
      // The typing stays pending until a write of it succeeds: the next change or leaving tries
      // again. A copy of it waits in the data folder meanwhile.
      dirty.current = true;
      lastError.current = errorText(e);
      if (live.current) setError(lastError.current);
      else if (latest.current === content) heldTyping.set(path, { vault: where, text: content, base: base.current });
      void keepTyping(where, path, content);
    } finally {
      void refreshBrain();
    }
  };

  const saveRef = useRef(save);
  saveRef.current = save;

  // Loads on open and whenever the listing shows another modification time.
  useEffect(() => {
    load();
  }, [load, note.modified]);

  // The editor's end saves pending typing.
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      if (conflictRef.current !== null) heldTyping.set(path, { vault: vault(), text: latest.current, base: base.current });
      else void save();
    };
  }, [save, path]);

  // As the window closes, pending typing is written; what could not be is named and kept.
  useEffect(
    () =>
      whileOpen(async () => {
        await save();
        if (!dirty.current) return null;
        const where = vault();
        const error = conflictRef.current !== null ? agentChanged(path) : goneRef.current ? noteGone(path) : lastError.current;
        return { path, error, kept: await keepTyping(where, path, latest.current) };
      }),
    [save, path],
  );

  const type = (value: string) => {
    latest.current = value;
    dirty.current = true;
    setText(value);
    stopTimer();
    timer.current = setTimeout(() => void save(), AUTOSAVE_MS);
  };

  // The copy of the typing is kept as soon as the note is seen gone.
  useEffect(() => {
    if (gone && dirty.current) void keepTyping(vault(), path, latest.current);
  }, [gone, path]);

  const makeAgain = async () => {
    stopTimer();
    const content = latest.current;
    const where = vault();
    try {
      await brainWrite(where, path, content);
      dirty.current = false;
      base.current = content;
      lastError.current = "";
      setError(null);
      void dropTyping(where, path);
    } catch (e) {
      lastError.current = errorText(e);
      setError(lastError.current);
    } finally {
      void refreshBrain();
    }
  };

  const leaveGone = () => {
    stopTimer();
    if (dirty.current) void dropTyping(vault(), path);
    dirty.current = false;
    onClosed();
  };

  const keepMine = async () => {
    conflictRef.current = null;
    setConflict(null);
    stopTimer();
    dirty.current = false;
    const content = latest.current;
    const where = vault();
    try {
      await brainWrite(where, path, content);
      base.current = content;
      void dropTyping(where, path);
    } catch (e) {
      dirty.current = true;
      lastError.current = errorText(e);
      setError(lastError.current);
      void keepTyping(where, path, content);
    } finally {
      void refreshBrain();
    }
  };

  const takeTheirs = () => {
    const theirs = conflictRef.current ?? "";
    const size = theirsPart.current;
    conflictRef.current = null;
    theirsPart.current = null;
    setConflict(null);
    stopTimer();
    dirty.current = false;
    base.current = size === null ? theirs : null;
    latest.current = theirs;
    setText(theirs);
    setPart(size);
    if (size !== null) setMode("read");
    void dropTyping(vault(), path);
    void refreshBrain();
  };

  // The typing kept from before: back into the editor as unsaved typing and written, or given up.
  const recover = () => {
    if (!offer) return;
    setOffer(null);
    latest.current = offer.text;
    dirty.current = true;
    setText(offer.text);
    setPart(null);
    setMode("edit");
    void save();
  };

  const discard = () => {
    setOffer(null);
    void dropTyping(vault(), path);
  };

  const forget = () => {
    stopTimer();
    dirty.current = false;
    setOffer(null);
  };

  return {
    text, mode, setMode, part, error, setError, conflict, offer,
    dirty: () => dirty.current,
    type, save, makeAgain, leaveGone, keepMine, takeTheirs, recover, discard, forget,
  };
}
