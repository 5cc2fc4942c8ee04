// The note list: fixed-height rows, only those in sight drawn, so that a
// vault of thousands of notes lists at once.
import { useLayoutEffect, useRef, useState } from "react";
import type { Note, SearchHit } from "../../lib/commands";
import { rowPlace } from "./notes";

export const ROW_HEIGHT = 46;
const OVERSCAN = 8;

export function NoteList({
  notes, hits, openPath, onOpen, searching,
}: {
  notes: readonly Note[];
  hits: Map<string, SearchHit> | null;
  openPath: string | null;
  onOpen: (path: string) => void;
  searching: boolean;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState(0);
  const [height, setHeight] = useState(600);
  useLayoutEffect(() => {
    const el = box.current!;
    const ro = new ResizeObserver(() => setHeight(el.clientHeight));
    ro.observe(el);
    setHeight(el.clientHeight);
    return () => ro.disconnect();
  }, []);
  if (!notes.length) {
    return (
      <div className="note-list empty" ref={box}>
        <p>{searching ? "Ninguna nota coincide." : "No hay notas aquí todavía."}</p>
      </div>
    );
  }
  const first = Math.max(0, Math.floor(scroll / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(notes.length, Math.ceil((scroll + height) / ROW_HEIGHT) + OVERSCAN);
  const rows = [];
  for (let i = first; i < last; i++) {
    const n = notes[i];
    const hit = hits?.get(n.path);
    rows.push(
      <button
        key={n.path}
        className={"note-row" + (n.path === openPath ? " open" : "")}
        style={{ top: i * ROW_HEIGHT }}
        data-path={n.path}
        onClick={() => onOpen(n.path)}
      >
        <span className="note-row-title">
          {n.byAi ? <i className="ai-dot" title="La creó un agente" /> : null}
          <span className="note-row-name">{n.title}</span>
        </span>
        <span className="note-row-sub">{hit ? hit.snippet : rowPlace(n)}</span>
      </button>,
    );
  }
  return (
    <div className="note-list" ref={box} onScroll={(e) => setScroll(e.currentTarget.scrollTop)}>
      <div className="note-list-inner" style={{ height: notes.length * ROW_HEIGHT }}>{rows}</div>
    </div>
  );
}
