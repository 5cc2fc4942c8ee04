// The open note's file: its title typed into a new name, and its deletion.
import { useEffect, useState } from "react";
import { brainDelete, brainRename, type Note } from "../../lib/commands";
import { ask } from "../../lib/shell";
import { noteFileName } from "./names";
import { folderOf } from "./notes";
import { currentVault as vault, refreshBrain } from "./state";
import { dropTyping } from "./unsaved";
import { errorText, type NoteText } from "./useNoteText";

export interface NoteFile {
  title: string;
  setTitle: (title: string) => void;
  /** Renames the note to the typed title (pending typing written first). */
  rename: () => Promise<void>;
  /** Deletes the note once the user says yes. */
  remove: () => Promise<void>;
}

export function useNoteFile(note: Note, doc: NoteText, onOpen: (path: string) => void, onClosed: () => void): NoteFile {
  const [title, setTitle] = useState(note.title);
  const path = note.path;

  useEffect(() => setTitle(note.title), [note.title]);

  const rename = async () => {
    const name = noteFileName(title, "Nota");
    if (name === note.title) {
      setTitle(name);
      return;
    }
    await doc.save();
    const folder = folderOf(path);
    const to = (folder ? folder + "/" : "") + name + ".md";
    try {
      await brainRename(vault(), path, to);
      void refreshBrain();
      onOpen(to);
    } catch (e) {
      void refreshBrain();
      doc.setError(errorText(e));
      setTitle(note.title);
    }
  };

  const remove = async () => {
    const yes = await ask(`¿Borrar «${note.title}»? No se puede deshacer.`, { title: "Borrar nota", kind: "warning" }).catch(() => false);
    if (!yes) return;
    doc.forget();
    try {
      await brainDelete(vault(), path);
      void dropTyping(vault(), path);
      void refreshBrain();
      onClosed();
    } catch (e) {
      void refreshBrain();
      doc.setError(errorText(e));
    }
  };

  return { title, setTitle, rename, remove };
}
