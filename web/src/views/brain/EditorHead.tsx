// The editor's head: the title (renamed as it is left), the read and edit
// switch, and deletion.
import type { NoteFile } from "./useNoteFile";
import type { NoteText } from "./useNoteText";

export function EditorHead({ file, doc }: { file: NoteFile; doc: NoteText }) {
  const { mode, part } = doc;
  return (
    <div className="editor-head">
      <input
        className="editor-title"
        aria-label="Título"
        value={file.title}
        onChange={(e) => file.setTitle(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
        }}
        onBlur={() => void file.rename()}
      />
      <div className="mode-switch" role="group">
        <button aria-pressed={mode === "read"} onClick={() => void doc.save().then(() => doc.setMode("read"))}>Leer</button>
        <button
          aria-pressed={mode === "edit"}
          disabled={part !== null}
          title={part !== null ? "Demasiado grande para editarla aquí" : undefined}
          onClick={() => doc.setMode("edit")}
        >
          Editar
        </button>
      </div>
      <button className="btn-ghost danger" onClick={() => void file.remove()}>Borrar</button>
    </div>
  );
}
