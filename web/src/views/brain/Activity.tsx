// The view "Actividad": what agents changed, newest first, each change with
// its differences and, on the newest change of a note, an undo.
import { useMemo, useState } from "react";
import { brainUndo, type Change } from "../../lib/commands";
import { CodeBlock, hunksFromTexts } from "../../ui/CodeBlock";
import { changeLine, pathStem, undoable } from "./notes";
import { currentVault, refreshBrain } from "./state";

function ChangeCard({ change, all, onOpen }: { change: Change; all: readonly Change[]; onOpen: (path: string) => void }) {
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const created = change.before === null;
  const hunks = useMemo(() => (shown ? hunksFromTexts(change.before ?? "", change.after) : null), [shown, change]);
  const undo = async () => {
    setBusy(true);
    setError(null);
    try {
      await brainUndo(currentVault(), change.id);
    } catch (e) {
      setError(typeof e === "string" ? e : String(e));
    } finally {
      await refreshBrain();
      setBusy(false);
    }
  };
  return (
    <div className="card change-card" data-change-id={change.id}>
      <div className="change-head">
        <span className={"chip " + (created ? "chip-green" : "chip-accent")}>{created ? "Nueva" : "Editada"}</span>
        <button className="change-title" onClick={() => onOpen(change.path)}>{pathStem(change.path)}</button>
        <span className="change-when">{changeLine(change)}</span>
      </div>
      {change.reason ? <p className="change-reason">{change.reason}</p> : null}
      {error ? <p className="change-error" role="alert">{error}</p> : null}
      <div className="change-actions">
        <button className="btn-ghost" onClick={() => setShown(!shown)}>{shown ? "Ocultar cambios" : "Ver cambios"}</button>
        {undoable(change, all) ? (
          <button className="btn-ghost" disabled={busy} onClick={() => void undo()}>
            {created ? "Deshacer (borrar la nota)" : "Deshacer"}
          </button>
        ) : null}
      </div>
      {hunks ? <CodeBlock name={change.path} hunks={hunks} maxHeight={320} /> : null}
    </div>
  );
}

export function Activity({ changes, onOpen }: { changes: readonly Change[]; onOpen: (path: string) => void }) {
  if (!changes.length) {
    return (
      <div className="activity empty">
        <p>Los agentes todavía no han escrito nada. Cuando guarden o corrijan una nota, aparecerá aquí con sus cambios y la opción de deshacerla.</p>
      </div>
    );
  }
  return (
    <div className="activity">
      {changes.map((c) => (
        <ChangeCard key={c.id} change={c} all={changes} onOpen={onOpen} />
      ))}
    </div>
  );
}
