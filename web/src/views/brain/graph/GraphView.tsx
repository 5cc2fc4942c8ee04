// The view "Grafo": mounts the note graph and its legend.
import { useEffect, useMemo, useRef } from "react";
import type { Note } from "../../../lib/commands";
import { NoteGraph } from "./NoteGraph";

declare global {
  interface Window {
    /** The shown graph, for tests and measurements. */
    __veltoGraph?: NoteGraph;
  }
}

/** What the graph draws of the notes: paths, titles, kinds and links. */
export function graphShape(notes: readonly Note[]): string {
  return notes.map((n) => [n.path, n.title, n.byAi ? "a" : n.project ? "p" : "g", n.links.join("\u0001")].join("\u0000")).join("\n");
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

  // A listing that gives the same notes and links again (a refresh on focus) keeps the layout, the pan and the zoom.
  const shape = useMemo(() => graphShape(notes), [notes]);
  const latest = useRef(notes);
  latest.current = notes;
  useEffect(() => {
    graph.current?.setNotes(latest.current);
  }, [shape]);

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
