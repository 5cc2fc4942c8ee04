// The form that adds a remote machine: a name, an ssh target and an optional port.
import { useState } from "react";
import { useWorkspaceApi } from "../../ui/services";
import { portDigits, readPort, targetProblem } from "./machine";

export function AddMachineForm({ onClose }: { onClose: () => void }) {
  const ws = useWorkspaceApi();
  const [name, setName] = useState("");
  const [target, setTarget] = useState("");
  const [port, setPort] = useState("");
  const [shown, setShown] = useState(false);
  const trimmed = target.trim();
  const targetError = shown && trimmed ? targetProblem(trimmed) : null;
  const portError = shown ? (readPort(port).problem ?? null) : null;

  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    if (!trimmed) return;
    const p = readPort(port);
    if (targetProblem(trimmed) || p.problem) {
      setShown(true);
      return;
    }
    ws.getState().addMachine(name.trim() || trimmed, trimmed, p.port);
    onClose();
  };

  return (
    <form className="inline-form add-machine" onSubmit={submit}>
      <input className="field" placeholder="Nombre (p. ej. Servidor)" aria-label="Nombre" value={name} onChange={(e) => setName(e.target.value)} />
      <input
        className="field"
        placeholder="usuario@host o alias de ~/.ssh/config"
        aria-label="Destino ssh"
        autoFocus
        spellCheck={false}
        autoCapitalize="off"
        value={target}
        onChange={(e) => setTarget(e.target.value)}
        aria-invalid={targetError ? true : undefined}
      />
      {targetError ? <div className="field-error">{targetError}</div> : null}
      <input
        className="field"
        placeholder="Puerto (22)"
        aria-label="Puerto"
        inputMode="numeric"
        value={port}
        onChange={(e) => setPort(portDigits(e.target.value))}
        aria-invalid={portError ? true : undefined}
      />
      {portError ? <div className="field-error">{portError}</div> : null}
      <div className="form-buttons">
        <button type="button" className="btn ghost" onClick={onClose}>
          Cancelar
        </button>
        <button type="submit" className="btn">
          Añadir equipo
        </button>
      </div>
    </form>
  );
}
