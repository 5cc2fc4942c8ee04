// The folder picker of a remote machine: browses its folders over `list_dirs`.
import { useEffect, useRef, useState } from "react";
import { useModal } from "../../ui/modal";
import { listDirs, type DirListing } from "../../lib/commands";
import { ensureConnected, failureText, remoteOf } from "../../lib/connection";
import { FailureText } from "../../ui/Failure";
import type { Machine } from "../../state/records";
import { childFolder, folderName, parentFolder } from "./folders";

interface Request {
  path: string;
  /** Bumped by "Reintentar", so that the same folder is listed again. */
  attempt: number;
}

export function FolderPicker({ machine, onPick, onClose }: { machine: Machine; onPick: (path: string) => void; onClose: () => void }) {
  const [request, setRequest] = useState<Request>({ path: "~", attempt: 0 });
  const [field, setField] = useState("~");
  const [listing, setListing] = useState<DirListing | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [hidden, setHidden] = useState(false);
  const latest = useRef(0);

  useEffect(() => {
    const mine = ++latest.current;
    setLoading(true);
    setError(null);
    const remote = remoteOf(machine);
    ensureConnected(remote)
      .then(() => listDirs(request.path, remote))
      .then(
        (answer) => {
          if (mine !== latest.current) return;
          setListing(answer);
          setField(answer.path);
          setLoading(false);
        },
        (e) => {
          if (mine !== latest.current) return;
          setError(failureText(e));
          setLoading(false);
        },
      );
    // The machine is read again only when its address changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request, machine.target, machine.port]);

  // Answers after the picker closed are dropped.
  useEffect(
    () => () => {
      latest.current++;
    },
    [],
  );

  const backdrop = useRef<HTMLDivElement>(null);
  useModal(backdrop, true, onClose);

  const go = (path: string) => setRequest((r) => ({ path, attempt: r.attempt + 1 }));
  const shown = listing?.path ?? null;
  const parent = shown !== null ? parentFolder(shown) : null;
  const dirs = (listing?.dirs ?? []).filter((d) => hidden || !d.name.startsWith("."));
  const canPick = shown !== null && !loading && !error;

  let body: React.ReactNode;
  if (error) {
    body = (
      <div className="picker-error">
        <FailureText className="picker-error-text" text={error} machine={machine.name} fallback="No se pudo abrir esa carpeta." />
        <button className="picker-btn" onClick={() => go(shown ?? "~")}>
          Reintentar
        </button>
      </div>
    );
  } else if (loading && !listing) {
    body = <div className="picker-note">Conectando con {machine.name}…</div>;
  } else if (dirs.length === 0) {
    body = <div className="picker-note">No hay carpetas aquí.</div>;
  } else {
    body = (
      <ul className={"picker-list" + (loading ? " faded" : "")}>
        {dirs.map((d) => (
          <li key={d.name} className="picker-row" tabIndex={0} onClick={() => go(childFolder(shown!, d.name))} onKeyDown={(e) => e.key === "Enter" && go(childFolder(shown!, d.name))}>
            <FolderIcon git={d.git} />
            <span className="picker-name">{d.name}</span>
            {d.git ? <span className="git-chip">git</span> : null}
            <button
              className="picker-add"
              onClick={(e) => {
                e.stopPropagation();
                onPick(childFolder(shown!, d.name));
              }}
            >
              Añadir
            </button>
          </li>
        ))}
      </ul>
    );
  }

  return (
    <div ref={backdrop} className="chat-ui dialog-backdrop" onPointerDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="dialog-panel folder-picker" role="dialog" aria-label={`Elegir carpeta en ${machine.name}`}>
        <div className="dialog-head">
          <div>
            <div className="dialog-title">Añadir proyecto</div>
            <div className="dialog-sub">
              Carpetas de {machine.name} · {machine.target}
            </div>
          </div>
          <button className="dialog-close" aria-label="Cerrar" title="Cerrar" onClick={onClose}>
            ×
          </button>
        </div>
        <form
          className="picker-bar"
          onSubmit={(e) => {
            e.preventDefault();
            const t = field.trim();
            if (t) go(t);
          }}
        >
          <button type="button" className="picker-icon" title="Carpeta superior" aria-label="Carpeta superior" disabled={parent === null || loading} onClick={() => parent !== null && go(parent)}>
            ↑
          </button>
          <button type="button" className="picker-icon" title="Carpeta de inicio" aria-label="Carpeta de inicio" disabled={loading} onClick={() => go("~")}>
            ⌂
          </button>
          <input className="picker-path" aria-label="Ruta" spellCheck={false} value={field} onChange={(e) => setField(e.target.value)} />
        </form>
        <div className="picker-body">{body}</div>
        <div className="dialog-foot">
          <label className="picker-hidden">
            <input type="checkbox" checked={hidden} onChange={(e) => setHidden(e.target.checked)} />
            Mostrar ocultas
          </label>
          <span className="dialog-buttons">
            <button className="picker-btn" onClick={onClose}>
              Cancelar
            </button>
            <button className="picker-btn primary" disabled={!canPick} onClick={() => shown !== null && onPick(shown)}>
              {shown !== null ? `Añadir «${folderName(shown)}»` : "Añadir"}
            </button>
          </span>
        </div>
      </div>
    </div>
  );
}

function FolderIcon({ git }: { git: boolean }) {
  return (
    <svg className={"folder-icon" + (git ? " git" : "")} width="15" height="15" viewBox="0 0 24 24" fill="none" strokeWidth="1.8" strokeLinejoin="round" aria-hidden="true">
      <path d="M3 6.5A1.5 1.5 0 0 1 4.5 5h4.2l2 2.2h8.8A1.5 1.5 0 0 1 21 8.7v9.8a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z" />
    </svg>
  );
}
