// The ssh password dialog: one prompt at a time, above everything else. The
// typed password stays in the field only: no state of the page holds it, and
// the field is emptied as it is handed to the connection.
import { useEffect, useRef, useState } from "react";
import { useModal } from "../../ui/modal";
import { useStore } from "zustand";
import { useWorkspace } from "../../ui/services";
import { connections as pageConnections, remoteKey, type Connections } from "../../lib/connection";
import { FailureText } from "../../ui/Failure";

export function PasswordDialog({ connections = pageConnections }: { connections?: Connections }) {
  const prompt = useStore(connections.prompts, (s) => s.prompt);
  const machines = useWorkspace((s) => s.machines);
  // Whether the field holds anything; the text itself is only the field's.
  const [filled, setFilled] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  const empty = () => {
    if (field.current) field.current.value = "";
    setFilled(false);
  };

  // The field is empty each time a prompt opens.
  useEffect(empty, [prompt?.remote]);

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
          const typed = field.current?.value ?? "";
          if (typed === "") return;
          empty();
          void connections.submitPassword(typed);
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
          defaultValue=""
          onChange={(e) => setFilled(e.target.value !== "")}
        />
        {error ? <FailureText className="dialog-error" text={error} machine={name} fallback="No se pudo conectar." /> : null}
        <div className="dialog-buttons">
          <button type="button" className="picker-btn" onClick={() => connections.cancelPassword()}>
            Cancelar
          </button>
          <button type="submit" className="picker-btn primary" disabled={busy || !filled}>
            {busy ? "Conectando…" : "Conectar"}
          </button>
        </div>
      </form>
    </div>
  );
}
