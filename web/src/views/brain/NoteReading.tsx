// The note as read: its tags and its body drawn as markdown, with the end of
// a part shown said as such.
import { NoteMarkdown } from "./NoteMarkdown";

export function NoteReading({ tags, body, part, unresolved, onLink }: {
  tags: readonly string[];
  /** The note's text without its front matter. */
  body: string;
  part: number | null;
  unresolved: readonly string[];
  onLink: (target: string) => void;
}) {
  return (
    <div className="editor-read">
      {tags.length ? (
        <div className="note-tags">
          {tags.map((t, i) => (
            <span key={i} className="chip">#{t}</span>
          ))}
        </div>
      ) : null}
      {body.trim() !== "" ? (
        <>
          <NoteMarkdown body={body} unresolved={unresolved} onLink={onLink} />
          {part !== null ? <p className="editor-part-end">Hasta aquí lo que se muestra; el resto sigue en el archivo de la nota.</p> : null}
        </>
      ) : (
        <p className="text-ink-3">Nota vacía. Pulsa Editar para escribirla.</p>
      )}
    </div>
  );
}
