// The view shown for each kind of tab. Kinds whose views are not built yet
// show what is coming and start nothing.
import type { ComponentType } from "react";
import type { Session, SessionKind } from "../state/records";

export interface TabViewProps {
  session: Session;
  /** True while the tab is the shown tab of its group. */
  visible: boolean;
  /** True while its group is the active group. */
  focused: boolean;
}

const COMING: Record<SessionKind, { title: string; text: string }> = {
  terminal: { title: "Terminal", text: "La vista de terminal llega en una próxima versión: esta pestaña todavía no abre ningún shell." },
  chat: { title: "Chat", text: "La vista de chat llega en una próxima versión: esta pestaña todavía no inicia ningún agente." },
  brain: { title: "Dezivaz", text: "La vista del cerebro llega en una próxima versión: esta pestaña todavía no lee ninguna nota." },
};

function PendingView({ session }: TabViewProps) {
  const c = COMING[session.kind];
  return (
    <div className="chat-ui pending-view bg-page" data-pending-kind={session.kind}>
      <div className="card pending-card">
        <h2 className="text-15 font-semibold text-ink">{c.title}</h2>
        <p className="text-13 text-ink-2">{c.text}</p>
        {session.cwd ? <p className="text-12 text-ink-3 font-mono">{session.cwd}</p> : null}
      </div>
    </div>
  );
}

/** Views by tab kind; each view's own module replaces its entry here. */
export const tabViews: Record<SessionKind, ComponentType<TabViewProps>> = {
  terminal: PendingView,
  chat: PendingView,
  brain: PendingView,
};
