// The building blocks of every settings section, shared by the views that
// draw one (settings, terminal, readiness, skills): a heading above its card, a group
// card whose rows are separated by hairlines, and a row with its label and
// hint at the left and its control at the right; their look, with the fields
// and buttons they hold, is in ./blocks.css.
import type { ReactNode } from "react";
import "./blocks.css";

export function SectionHeading({ children }: { children: ReactNode }) {
  return <h3 className="settings-heading">{children}</h3>;
}

export function GroupCard({ children, label }: { children: ReactNode; label?: string }) {
  return (
    <div className="settings-card" aria-label={label}>
      {children}
    </div>
  );
}

export function Row({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <div className="settings-row-label">{label}</div>
        {hint ? <div className="settings-row-hint">{hint}</div> : null}
      </div>
      {children !== undefined ? <div className="settings-row-control">{children}</div> : null}
    </div>
  );
}

/** Text with `backquoted` parts shown as inline code. */
export function WithCode({ text }: { text: string }) {
  return (
    <>
      {text.split("`").map((part, i) => (i % 2 ? <code key={i} className="settings-code">{part}</code> : part))}
    </>
  );
}
