// A failure as the person reads it: one Spanish sentence of what happened and
// what to do, and below it the text as ssh, curl or the system gave it
// (wrapped, selectable, scrolled when long, never cut).
import { explainFailure, type FailureContext } from "../lib/failures";
import "./failure.css";

/** With `lead` false only the raw text is shown (for a place that shows the sentence itself). */
export function FailureText({ text, className, lead = true, ...where }: { text: string; className?: string; lead?: boolean } & FailureContext) {
  const f = explainFailure(text, where);
  if (!lead && !f.lead) return null;
  return (
    <div className={"failure" + (className ? " " + className : "")}>
      {lead && f.lead ? <div className="failure-lead">{f.lead}</div> : null}
      {f.detail ? <pre className="failure-detail">{f.detail}</pre> : null}
    </div>
  );
}

/** The sentence alone, for a place that shows the text itself below: nothing when the text is its own sentence. */
export function FailureLead({ text }: { text: string }) {
  const f = explainFailure(text);
  if (!f.lead || f.detail !== text.trim()) return null;
  return <div className="failure-lead">{f.lead}</div>;
}
