// The terminal tab's content: the slot that the tab's widget is placed in.
import { useEffect, useRef } from "react";
import { useServices, useWorkspaceApi } from "../../ui/services";
import type { TabViewProps } from "../../state/tabs";
import { views } from "./terminals";
import { TerminalWidget } from "./widget";

export default function TerminalView({ session, visible, focused }: TabViewProps) {
  const ws = useWorkspaceApi();
  const { folders } = useServices();
  const slot = useRef<HTMLDivElement>(null);
  const key = session.key;

  // The widget (and its process) is made when the tab is first shown; it rests while the tab is hidden.
  useEffect(() => {
    const el = slot.current;
    if (!visible || !el) return;
    const view = views.get(key) as TerminalWidget | undefined;
    if (view) view.show(el);
    else if (ws.getState().sessions.some((x) => x.key === key)) views.set(key, new TerminalWidget(session, ws, el, folders.check));
    return () => (views.get(key) as TerminalWidget | undefined)?.rest();
    // `session` is read once, when the widget is made.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible, key, ws]);

  useEffect(() => {
    const el = slot.current;
    return () => {
      if (el) (views.get(key) as TerminalWidget | undefined)?.hide(el);
    };
  }, [key]);

  useEffect(() => {
    if (visible && focused) (views.get(key) as TerminalWidget | undefined)?.focus();
  }, [visible, focused, key]);

  return <div ref={slot} className="terminal-slot" />;
}
