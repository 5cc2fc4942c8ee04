// A group of tool calls: a toggle line, one row per call with its detail,
// and one chip per changed file with a diff panel on hover or focus.
import { memo, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { ToolCall, ToolsItem } from "../engine/types";
import { lastSegment, relativePath } from "../format";
import { chipPanelPlace, toolRow } from "../display";
import { T } from "../texts";
import { CodeBlock } from "../../../ui/CodeBlock";
import { diffRows, rowCounts, type DiffRow } from "../../../ui/diff";
import { Sign } from "../../../ui/signs";

const DETAIL_LINES = 14;

function callPath(call: ToolCall): string | undefined {
  if (call.filePath) return call.filePath;
  const p = call.input.file_path;
  return typeof p === "string" ? p : undefined;
}

function CallDetail({ call }: { call: ToolCall }) {
  if (call.patch && call.patch.length) {
    const path = callPath(call);
    return <CodeBlock name={path ? lastSegment(path) : undefined} hunks={call.patch} maxHeight={260} />;
  }
  const out = (call.result ?? "").replace(/\s+$/, "");
  if (!out) return <div className="call-output empty">{T.noOutput}</div>;
  const lines = out.split("\n");
  return (
    <div className={"call-output" + (call.status === "error" ? " failed" : "")}>
      {lines.slice(0, DETAIL_LINES).map((l, i) => (
        <div key={i} className="out-line">
          {l}
        </div>
      ))}
      {lines.length > DETAIL_LINES ? <div className="out-more">{T.moreLines(lines.length - DETAIL_LINES)}</div> : null}
    </div>
  );
}

const CallRow = memo(function CallRow({ call, cwd }: { call: ToolCall; cwd: string | undefined }) {
  const [open, setOpen] = useState(false);
  const row = toolRow(call.name, call.input, cwd);
  return (
    <li className={"tool-call status-" + call.status} data-call-id={call.id}>
      <button type="button" className="tool-row" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="tool-sign">
          <Sign name={row.sign} size={13} />
        </span>
        <span className="tool-label">{row.label}</span>
        {row.chip !== undefined ? <span className={"tool-chip" + (row.mono ? " mono" : "")}>{row.chip}</span> : null}
        <span className="tool-state">
          {call.status === "running" ? <span className="run-dot" aria-hidden="true" /> : null}
          {call.status === "awaiting" ? <span className="state-awaiting">{T.awaitingPermission}</span> : null}
          {call.status === "denied" ? <span className="state-denied">{T.denied}</span> : null}
          {call.status === "error" ? <span className="state-error">{T.error}</span> : null}
        </span>
      </button>
      {open ? (
        <div className="tool-detail">
          <CallDetail call={call} />
        </div>
      ) : null}
    </li>
  );
});

interface FileChange {
  path: string;
  rows: DiffRow[];
  added: number;
  removed: number;
}

/** The files that calls which ended well changed, in first-seen order, with their rows. */
export function fileChanges(calls: readonly ToolCall[]): FileChange[] {
  const byPath = new Map<string, DiffRow[]>();
  for (const c of calls) {
    if (c.status !== "ok" || !c.patch || !c.patch.length) continue;
    const path = callPath(c);
    if (!path) continue;
    const rows = byPath.get(path) ?? [];
    rows.push(...diffRows(c.patch));
    byPath.set(path, rows);
  }
  return [...byPath].map(([path, rows]) => ({ path, rows, ...rowCounts(rows) }));
}

function FileChip({ change, cwd, index }: { change: FileChange; cwd: string | undefined; index: number }) {
  const ref = useRef<HTMLButtonElement>(null);
  const [place, setPlace] = useState<{ left: number; top?: number; bottom?: number } | null>(null);
  const rel = relativePath(change.path, cwd);
  const name = lastSegment(change.path);
  const shown = change.rows.slice(0, DETAIL_LINES);
  const show = () => {
    const r = ref.current?.getBoundingClientRect();
    if (!r) return;
    setPlace(chipPanelPlace({ left: r.left, top: r.top, bottom: r.bottom }, shown.length, { width: window.innerWidth, height: window.innerHeight }));
  };
  const hide = () => setPlace(null);
  return (
    <>
      <button
        ref={ref}
        type="button"
        className="file-chip"
        style={{ animationDelay: `${index * 80}ms` }}
        aria-label={T.seeDiff(rel)}
        onMouseEnter={show}
        onMouseLeave={hide}
        onFocus={show}
        onBlur={hide}
      >
        <Sign name="file" size={12} />
        <span className="file-name">{name}</span>
        <span className="plus">+{change.added}</span>
        {change.removed > 0 ? <span className="minus">−{change.removed}</span> : null}
      </button>
      {place && ref.current
        ? createPortal(
        <div className="chip-panel popup" role="tooltip" style={{ left: place.left, top: place.top, bottom: place.bottom }}>
          <div className="chip-panel-head">
            <span className="chip-panel-path">{rel}</span>
            <span className="plus">+{change.added}</span>
            {change.removed > 0 ? <span className="minus">−{change.removed}</span> : null}
          </div>
          <CodeBlock name={name} rows={shown} maxHeight={19 * DETAIL_LINES + 40} />
        </div>,
            // Drawn at the panel root: the transcript's items contain their own painting.
            ref.current.closest(".chat-ui") ?? document.body,
          )
        : null}
    </>
  );
}

export const ToolGroup = memo(function ToolGroup({ item, cwd }: { item: ToolsItem; cwd: string | undefined }) {
  const [open, setOpen] = useState(true);
  const busy = item.calls.some((c) => c.status === "running" || c.status === "awaiting");
  const changes = useMemo(() => fileChanges(item.calls), [item.calls]);
  return (
    <div className="chat-item item-tools" data-item-id={item.id}>
      <button type="button" className="tools-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Sign name={open ? "chevronDown" : "chevronRight"} size={12} />
        {T.actions(item.calls.length)}
        {busy ? "…" : ""}
      </button>
      {open ? (
        <ul className="tool-calls">
          {item.calls.map((c) => (
            <CallRow key={c.id} call={c} cwd={cwd} />
          ))}
        </ul>
      ) : null}
      {changes.length ? (
        <div className="file-chips">
          {changes.map((c, i) => (
            <FileChip key={c.path} change={c} cwd={cwd} index={i} />
          ))}
        </div>
      ) : null}
    </div>
  );
});
