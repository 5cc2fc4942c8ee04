// What the editor tells above the note: an agent made it, a failed write, a
// note shown only in part, typing kept from before, the note gone from the
// vault, and an agent's change under unsaved typing.
import type { Note } from "../../lib/commands";
import { shownDate, sizeText, WHOLE_NOTE_BYTES } from "./notes";
import type { NoteText } from "./useNoteText";

const T_GONE = "Esta nota ya no está en el cerebro: se borró o se movió fuera de este editor.";
const T_GONE_TYPED = "Esta nota ya no está en el cerebro: se borró o se movió fuera de este editor. Lo que escribiste se conserva aquí.";

export function EditorNotices({ note, origin, gone, doc }: { note: Note; origin: string | null; gone: boolean; doc: NoteText }) {
  const { error, part, offer, conflict } = doc;
  return (
    <>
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
          <button className="btn-accent" onClick={doc.recover}>Recuperar</button>
          <button className="btn-ghost" onClick={doc.discard}>Descartar</button>
        </div>
      ) : null}
      {gone ? (
        <div className="editor-conflict editor-gone" role="alert">
          <span>{doc.dirty() ? T_GONE_TYPED : T_GONE}</span>
          <button className="btn-accent" onClick={() => void doc.makeAgain()}>Volver a crearla</button>
          <button className="btn-ghost" onClick={doc.leaveGone}>{doc.dirty() ? "Descartar" : "Cerrar"}</button>
        </div>
      ) : null}
      {conflict !== null ? (
        <div className="editor-conflict" role="alert">
          <span>Un agente cambió esta nota mientras escribías. ¿Qué versión guardas?</span>
          <button className="btn-accent" onClick={() => void doc.keepMine()}>Conservar la mía</button>
          <button className="btn-ghost" onClick={doc.takeTheirs}>Usar la suya</button>
        </div>
      ) : null}
    </>
  );
}
