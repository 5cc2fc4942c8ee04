// The code and diff block: a card with a header (sign, name, counts, copy)
// and a scrolling body with a line-number gutter, shared by the chat's
// transcript and cards and the brain's activity.
import { memo, useMemo } from "react";
import { T } from "./texts";
import { copyTextOfRows, diffRows, gutterWidth, rowCounts, tokenizeLine, type DiffRow, type Hunk } from "./diff";
import { Sign } from "./signs";
import { useCopied } from "./useCopied";
import "./code.css";

export type { DiffRow, Hunk } from "./diff";
export { diffRows, hunksFromTexts, rowCounts } from "./diff";

export interface CodeBlockProps {
  /** The file or language; "diff" or "código" when absent. */
  name?: string;
  /** Code text (ignored when `hunks` or `rows` is given). */
  code?: string;
  /** A diff, as hunks or as rows already built. */
  hunks?: readonly Hunk[];
  rows?: readonly DiffRow[];
  /** Highest height of the body in px. */
  maxHeight?: number;
}

function CodeLine({ text }: { text: string }) {
  return (
    <>
      {tokenizeLine(text).map((t, i) =>
        t.kind === "plain" ? <span key={i}>{t.text}</span> : <span key={i} className={"tok-" + t.kind}>{t.text}</span>,
      )}
    </>
  );
}

function RowText({ row }: { row: DiffRow }) {
  if (!row.pieces) return <CodeLine text={row.text} />;
  return (
    <>
      {row.pieces.map((p, i) => (p.changed ? <mark key={i} className="word-changed">{p.text}</mark> : <span key={i}>{p.text}</span>))}
    </>
  );
}

export const CodeBlock = memo(function CodeBlock({ name, code, hunks, rows: givenRows, maxHeight = 420 }: CodeBlockProps) {
  const isDiff = !!(hunks || givenRows);
  const rows = useMemo(() => givenRows ?? (hunks ? diffRows(hunks) : null), [givenRows, hunks]);
  const lines = useMemo(() => (rows ? null : (code ?? "").replace(/\n$/, "").split("\n")), [rows, code]);
  const counts = rows ? rowCounts(rows) : null;
  const [copied, copy] = useCopied();
  const largest = rows ? rows.reduce((m, r) => Math.max(m, r.number), 0) : lines!.length;
  const gutter = gutterWidth(largest);
  const copyText = rows ? copyTextOfRows(rows) : lines!.join("\n");
  return (
    <div className={"code-block" + (isDiff ? " is-diff" : "")} data-code-name={name ?? ""}>
      <div className="code-head">
        <span className="code-sign">
          <Sign name="code" size={13} />
        </span>
        <span className="code-name">{name || (isDiff ? T.diff : T.code)}</span>
        {counts ? (
          <span className="code-counts">
            <span className="plus">+{counts.added}</span> <span className="minus">-{counts.removed}</span>
          </span>
        ) : null}
        <button type="button" className="code-copy" aria-label={T.copyCode} onClick={() => copy(copyText)}>
          {copied ? (
            <>
              <Sign name="check" size={12} /> {T.copied}
            </>
          ) : (
            T.copy
          )}
        </button>
      </div>
      <div className="code-body" style={{ maxHeight }}>
        <table className="code-table" style={{ ["--gutter" as string]: gutter + "px" }}>
          <tbody>
            {rows
              ? rows.map((r, i) => (
                  <tr key={i} className={"row-" + r.type}>
                    <td className="ln">{r.number}</td>
                    <td className="lc">
                      <RowText row={r} />
                    </td>
                  </tr>
                ))
              : lines!.map((l, i) => (
                  <tr key={i}>
                    <td className="ln">{i + 1}</td>
                    <td className="lc">
                      <CodeLine text={l} />
                    </td>
                  </tr>
                ))}
          </tbody>
        </table>
      </div>
    </div>
  );
});
