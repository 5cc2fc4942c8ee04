// The editor of one open note: its head, what it tells, the note read or
// edited, and the notes linking to it. The text's life (loading, autosave,
// conflicts, kept typing) is `useNoteText`; renaming and deleting are
// `useNoteFile`.
import { useCallback, useMemo, useRef } from "react";
import type { Note } from "../../lib/commands";
import { EditorHead } from "./EditorHead";
import { EditorNotices } from "./EditorNotices";
import { NoteBacklinks } from "./NoteBacklinks";
import { NoteReading } from "./NoteReading";
import { frontValue, splitFrontMatter } from "./notes";
import { useNoteFile } from "./useNoteFile";
import { useNoteText } from "./useNoteText";

export { AUTOSAVE_MS } from "./useNoteText";

export interface EditorProps {
  note: Note;
  /** The note left the listing while open (removed or moved outside this editor). */
  gone: boolean;
  onOpen: (path: string) => void;
  onClosed: () => void;
  onLink: (target: string, from: string) => void;
}

export function NoteEditor({ note, gone, onOpen, onClosed, onLink }: EditorProps) {
  const doc = useNoteText(note, gone, onClosed);
  const file = useNoteFile(note, doc, onOpen, onClosed);
  const { text, mode, part } = doc;
  const path = note.path;

  // A long note is parsed only when its text or its missing links change, not on every render of the tab.
  const split = useMemo(() => (text === null ? null : splitFrontMatter(text)), [text]);
  const origin = note.byAi && split ? frontValue(split.front, "origen") : null;
  const unresolvedKey = note.unresolved.join("\n");
  const unresolved = useMemo(() => note.unresolved, [unresolvedKey]);
  const linkFrom = useRef(onLink);
  linkFrom.current = onLink;
  const follow = useCallback((target: string) => linkFrom.current(target, path), [path]);

  return (
    <div className="note-editor" data-note-path={path}>
      <EditorHead file={file} doc={doc} />
      <EditorNotices note={note} origin={origin} gone={gone} doc={doc} />
      {text === null ? null : mode === "edit" ? (
        <textarea
          className="editor-text"
          aria-label="Contenido de la nota"
          placeholder="Escribe en markdown. Enlaza otras notas con [[Título]]."
          spellCheck
          autoFocus
          value={text}
          onChange={(e) => doc.type(e.target.value)}
          onBlur={() => void doc.save()}
        />
      ) : (
        <NoteReading tags={note.tags} body={split?.body ?? ""} part={part} unresolved={unresolved} onLink={follow} />
      )}
      <NoteBacklinks path={path} onOpen={onOpen} />
    </div>
  );
}
