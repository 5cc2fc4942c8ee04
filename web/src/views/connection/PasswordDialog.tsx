// The ssh password dialog: one prompt at a time, above everything else.
import { useEffect, useRef, useState } from "react";
import { useModal } from "../../ui/modal";
import { useStore } from "zustand";
import { useWorkspace } from "../../ui/services";
import { connections, remoteKey } from "../../lib/connection";
import { FailureText } from "../../ui/Failure";

export function PasswordDialog() {
  const prompt = useStore(connections.prompts, (s) => s.prompt);
  const machines = useWorkspace((s) => s.machines);
  const [password, setPassword] = useState("");
  const field = useRef<HTMLInputElement>(null);

  // The field is empty each time a prompt opens.
  useEffect(() => {
    setPassword("");
  }, [prompt?.remote]);

  useEffect(() => {
    if (prompt && !prompt.busy) field.current?.focus();
  }, [prompt]);

  const backdrop = useRef<HTMLDivElement>(null);
  useModal(backdrop, !!prompt, () => connections.cancelPassword());

  if (!prompt) return null;
  const { remote, busy, error } = prompt;
  const key = remoteKey(remote);
  const name = machines.find((m) => remoteKey({ target: m.target, port: m.port }) === key)?.name ?? remote.target;
  const ssh = `ssh ${remote.target}${remote.port ? ` -p ${remote.port}` : ""}`;
  return (
    <div ref={backdrop} className="chat-ui dialog-backdrop password-backdrop">
      <form
        className="dialog-panel password-dialog"
        role="dialog"
        aria-label={`Contraseña de ${name}`}
        onSubmit={(e) => {
          e.preventDefault();
          void connections.submitPassword(password);
        }}
      >
        <div className="dialog-title">Conectar con {name}</div>
        <p className="dialog-text">
          <code>{ssh}</code> pide contraseña. Escribe la del servidor, o la de tu llave si tiene una. No se guarda.
        </p>
        <input
          ref={field}
          className="dialog-field"
          type="password"
          aria-label="Contraseña"
          placeholder="Contraseña"
          autoComplete="off"
          disabled={busy}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        {error ? <FailureText className="dialog-error" text={error} machine={name} fallback="No se pudo conectar." /> : null}
        <div className="dialog-buttons">
          <button type="button" className="picker-btn" onClick={() => connections.cancelPassword()}>
            Cancelar
          </button>
          <button type="submit" className="picker-btn primary" disabled={busy || password === ""}>
            {busy ? "Conectando…" : "Conectar"}
          </button>
        </div>
      </form>
    </div>
  );
}
