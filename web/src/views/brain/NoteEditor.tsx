// The editor of one open note: read and edit modes, autosave, rename,
// delete, the agent's mark, tags, backlinks, the question when an agent
// changed the note under unsaved typing, and the offer of typing kept from
// an earlier run that could not be written.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import { brainDelete, brainReadPart, brainRename, brainWrite, type Note } from "../../lib/commands";
import { ask } from "../../lib/shell";
import { NoteMarkdown } from "./NoteMarkdown";
import { noteFileName } from "./names";
import { backlinks, folderOf, frontValue, shownDate, shownPart, sizeText, splitFrontMatter, WHOLE_NOTE_BYTES } from "./notes";
import { brainState, currentVault as vault, refreshBrain } from "./state";
import { agentChanged, dropTyping, heldTyping, keepTyping, keptTyping, noteGone, whileOpen, type KeptTyping } from "./unsaved";

export const AUTOSAVE_MS = 600;

const T_GONE = "Esta nota ya no está en el cerebro: se borró o se movió fuera de este editor.";
const T_GONE_TYPED = "Esta nota ya no está en el cerebro: se borró o se movió fuera de este editor. Lo que escribiste se conserva aquí.";

const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

/** A note as read for the editor: the whole text, or only its start when the note is too large to show whole. */
async function readNote(vault: string, path: string): Promise<{ text: string; size: number | null }> {
  const read = await brainReadPart(vault, path, WHOLE_NOTE_BYTES);
  return read.size <= WHOLE_NOTE_BYTES ? { text: read.text, size: null } : { text: shownPart(read.text), size: read.size };
}

export interface EditorProps {
  note: Note;
  /** The note left the listing while open (removed or moved outside this editor). */
  gone: boolean;
  onOpen: (path: string) => void;
  onClosed: () => void;
  onLink: (target: string, from: string) => void;
}

export function NoteEditor({ note, gone, onOpen, onClosed, onLink }: EditorProps) {
  const notes = useStore(brainState, (s) => s.notes);
  const [text, setText] = useState<string | null>(null);
  const [mode, setMode] = useState<"read" | "edit">("read");
  const [title, setTitle] = useState(note.title);
  const [error, setError] = useState<string | null>(null);
  const [conflict, setConflict] = useState<string | null>(null);
  const [offer, setOffer] = useState<KeptTyping | null>(null);
  // The size of a note shown only in part (too large to show, and so to save, whole); null when whole.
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
        if (!live.current || dirty.current || mine !== loads.current) return;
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
  const save = useCallback(async (): Promise<void> => {
    stopTimer();
    if (!dirty.current || conflictRef.current !== null) return;
    if (goneRef.current) {
      void keepTyping(vault(), path, latest.current);
      return;
    }
    dirty.current = false;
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
  }, [path]);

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

  useEffect(() => setTitle(note.title), [note.title]);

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

  /** Writes what the editor holds: the gone note is there again. */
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

  /** Leaves the gone note; typing in it is given up. */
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

  const rename = async () => {
    const name = noteFileName(title, "Nota");
    if (name === note.title) {
      setTitle(name);
      return;
    }
    await save();
    const folder = folderOf(path);
    const to = (folder ? folder + "/" : "") + name + ".md";
    try {
      await brainRename(vault(), path, to);
      void refreshBrain();
      onOpen(to);
    } catch (e) {
      void refreshBrain();
      setError(errorText(e));
      setTitle(note.title);
    }
  };

  const remove = async () => {
    const yes = await ask(`¿Borrar «${note.title}»? No se puede deshacer.`, { title: "Borrar nota", kind: "warning" }).catch(() => false);
    if (!yes) return;
    stopTimer();
    dirty.current = false;
    setOffer(null);
    try {
      await brainDelete(vault(), path);
      void dropTyping(vault(), path);
      void refreshBrain();
      onClosed();
    } catch (e) {
      void refreshBrain();
      setError(errorText(e));
    }
  };

  // A long note is parsed only when its text or its missing links change, not on every render of the tab.
  const split = useMemo(() => (text === null ? null : splitFrontMatter(text)), [text]);
  const origin = note.byAi && split ? frontValue(split.front, "origen") : null;
  const linked = useMemo(() => backlinks(path, notes), [path, notes]);
  const unresolvedKey = note.unresolved.join("\n");
  const unresolved = useMemo(() => note.unresolved, [unresolvedKey]);
  const linkFrom = useRef(onLink);
  linkFrom.current = onLink;
  const follow = useCallback((target: string) => linkFrom.current(target, path), [path]);

  return (
    <div className="note-editor" data-note-path={path}>
      <div className="editor-head">
        <input
          className="editor-title"
          aria-label="Título"
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.currentTarget.blur();
          }}
          onBlur={() => void rename()}
        />
        <div className="mode-switch" role="group">
          <button aria-pressed={mode === "read"} onClick={() => void save().then(() => setMode("read"))}>Leer</button>
          <button
            aria-pressed={mode === "edit"}
            disabled={part !== null}
            title={part !== null ? "Demasiado grande para editarla aquí" : undefined}
            onClick={() => setMode("edit")}
          >
            Editar
          </button>
        </div>
        <button className="btn-ghost danger" onClick={() => void remove()}>Borrar</button>
      </div>
      {note.byAi ? (
        <p className="agent-line">
          La creó un agente{origin ? ` (${origin})` : ""}. Sus cambios están en «Actividad».
        </p>
      ) : null}
      {error ? <p className="editor-error" role="alert">{error}</p> : null}
      {part !== null ? (
        <p className="editor-part" role="note">
          Esta nota es demasiado grande para verla entera aquí: se muestran sus primeros {sizeText(WHOLE_NOTE_BYTES)} de {sizeText(part)}.
          No se puede editar en Velto, para no guardarla cortada; ábrela con otro editor para cambiarla.
        </p>
      ) : null}
      {offer !== null ? (
        <div className="editor-conflict editor-offer" role="alert">
          <span>Hay texto de esta nota que no se pudo guardar ({shownDate(offer.at)}). ¿Lo recuperas?</span>
          <button className="btn-accent" onClick={recover}>Recuperar</button>
          <button className="btn-ghost" onClick={discard}>Descartar</button>
        </div>
      ) : null}
      {gone ? (
        <div className="editor-conflict editor-gone" role="alert">
          <span>{dirty.current ? T_GONE_TYPED : T_GONE}</span>
          <button className="btn-accent" onClick={() => void makeAgain()}>Volver a crearla</button>
          <button className="btn-ghost" onClick={leaveGone}>{dirty.current ? "Descartar" : "Cerrar"}</button>
        </div>
      ) : null}
      {conflict !== null ? (
        <div className="editor-conflict" role="alert">
          <span>Un agente cambió esta nota mientras escribías. ¿Qué versión guardas?</span>
          <button className="btn-accent" onClick={() => void keepMine()}>Conservar la mía</button>
          <button className="btn-ghost" onClick={takeTheirs}>Usar la suya</button>
        </div>
      ) : null}
      {text === null ? null : mode === "edit" ? (
        <textarea
          className="editor-text"
          aria-label="Contenido de la nota"
          placeholder="Escribe en markdown. Enlaza otras notas con [[Título]]."
          spellCheck
          autoFocus
          value={text}
          onChange={(e) => type(e.target.value)}
          onBlur={() => void save()}
        />
      ) : (
        <div className="editor-read">
          {note.tags.length ? (
            <div className="note-tags">
              {note.tags.map((t, i) => (
                <span key={i} className="chip">#{t}</span>
              ))}
            </div>
          ) : null}
          {split && split.body.trim() !== "" ? (
            <>
              <NoteMarkdown body={split.body} unresolved={unresolved} onLink={follow} />
              {part !== null ? <p className="editor-part-end">Hasta aquí lo que se muestra; el resto sigue en el archivo de la nota.</p> : null}
            </>
          ) : (
            <p className="text-ink-3">Nota vacía. Pulsa Editar para escribirla.</p>
          )}
        </div>
      )}
      <div className="backlinks">
        <h3>Enlazan aquí</h3>
        {linked.length ? (
          <div className="backlink-chips">
            {linked.map((n) => (
              <button key={n.path} className="chip" onClick={() => onOpen(n.path)}>{n.title}</button>
            ))}
          </div>
        ) : (
          <p className="text-ink-3">Ninguna nota enlaza a esta todavía.</p>
        )}
      </div>
    </div>
  );
}
