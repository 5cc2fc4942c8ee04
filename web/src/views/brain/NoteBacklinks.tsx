// The notes that link to the open one.
import { useMemo } from "react";
import { useStore } from "zustand";
import { backlinks } from "./notes";
import { brainState } from "./state";

export function NoteBacklinks({ path, onOpen }: { path: string; onOpen: (path: string) => void }) {
  const notes = useStore(brainState, (s) => s.notes);
  const linked = useMemo(() => backlinks(path, notes), [path, notes]);
  return (
    <div className="backlinks">
      <h3>Enlazan aquí</h3>
      {linked.length ? (
        <div className="backlink-chips">
          {linked.map((n) => (
            <button key={n.path} className="chip" onClick={() => onOpen(n.path)}>{n.title}</button>
          ))}
        </div>
      ) : (
        <p className="text-ink-3">Ninguna nota enlaza a esta todavía.</p>
      )}
    </div>
  );
}
