// A diff shown as a card: the name with its counts and a copy button over a
// scrolling body of numbered rows, changed words of paired rows marked.
import { useMemo, useState } from "react";
import { diffCounts, diffRows, gutterWidth } from "./diffRows";

export function DiffBlock({ name, before, after, maxHeight }: { name: string; before: string; after: string; maxHeight: number }) {
  const rows = useMemo(() => diffRows(before, after), [before, after]);
  const { added, removed } = diffCounts(rows);
  const [copied, setCopied] = useState(false);
  const copy = () => {
    const text = rows.filter((r) => r.kind !== "del").map((r) => r.text).join("\n");
    navigator.clipboard?.writeText(text).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), 1500);
      },
      () => {},
    );
  };
  const gutter = gutterWidth(rows);
  return (
    <div className="code-block" data-diff-name={name}>
      <div className="code-head">
        <span className="code-sign" aria-hidden="true">{"</>"}</span>
        <span className="code-name">{name || "diff"}</span>
        <span className="diff-added">+{added}</span>
        <span className="diff-removed">-{removed}</span>
        <button className="code-copy" aria-label="Copiar código" onClick={copy}>
          {copied ? "✓ Copiado" : "Copiar"}
        </button>
      </div>
      <div className="code-body" style={{ maxHeight }}>
        {rows.map((r, i) => (
          <div key={i} className={"diff-row " + r.kind}>
            <span className="diff-num" style={{ width: gutter }}>{r.num}</span>
            <span className="diff-text">
              {r.pieces ? r.pieces.map((p, k) => (p.changed ? <mark key={k}>{p.text}</mark> : <span key={k}>{p.text}</span>)) : r.text}
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}
