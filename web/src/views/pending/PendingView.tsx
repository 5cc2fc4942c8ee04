// The content of a tab whose view is not built yet: it says what is coming and starts nothing.
import type { TabViewProps } from "../types";

export function pendingView(title: string, text: string) {
  return function PendingView({ session }: TabViewProps) {
    return (
      <div className="chat-ui pending-view bg-page" data-pending-kind={session.kind}>
        <div className="card pending-card">
          <h2 className="text-15 font-semibold text-ink">{title}</h2>
          <p className="text-13 text-ink-2">{text}</p>
          {session.cwd ? <p className="text-12 text-ink-3 font-mono">{session.cwd}</p> : null}
        </div>
      </div>
    );
  };
}
