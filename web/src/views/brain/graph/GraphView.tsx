// The view "Grafo": mounts the note graph and its legend.
import { useEffect, useRef } from "react";
import type { Note } from "../../../lib/commands";
import { NoteGraph } from "./NoteGraph";

declare global {
  interface Window {
    /** The shown graph, for tests and measurements. */
    __veltoGraph?: NoteGraph;
  }
}

export default function GraphView({ notes, onOpen }: { notes: readonly Note[]; onOpen: (path: string) => void }) {
  const box = useRef<HTMLDivElement>(null);
  const graph = useRef<NoteGraph | null>(null);
  const open = useRef(onOpen);
  open.current = onOpen;

  useEffect(() => {
    const g = new NoteGraph(box.current!, (path) => open.current(path));
    graph.current = g;
    window.__veltoGraph = g;
    return () => {
      g.destroy();
      graph.current = null;
      if (window.__veltoGraph === g) window.__veltoGraph = undefined;
    };
  }, []);

  useEffect(() => {
    graph.current?.setNotes(notes);
  }, [notes]);

  return (
    <div className="graph-view" ref={box}>
      <div className="graph-legend">
        <span><i className="dot global" />Global</span>
        <span><i className="dot project" />Proyecto</span>
        <span><i className="dot agent" />Creada por un agente</span>
      </div>
      {notes.length === 0 ? <div className="graph-empty">Todavía no hay notas.</div> : null}
    </div>
  );
}
