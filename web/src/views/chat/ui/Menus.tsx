// The header's history and terminal menus.
import { useRef } from "react";
import type { AgentKind, ChatRecord } from "../../../state/records";
import { ageLong } from "../format";
import { T } from "../texts";
import { Sign } from "../../../ui/signs";
import { AgentIcon } from "../agents/AgentIcon";
import { chatAgent, defaultAgent } from "../agents";
import { useOutsidePress } from "./usePopover";

export function HistoryMenu({
  records,
  current,
  open,
  onToggle,
  onResume,
  onRemove,
  now,
}: {
  records: ChatRecord[];
  current: string | undefined;
  open: boolean;
  onToggle: (open: boolean) => void;
  onResume: (record: ChatRecord) => void;
  onRemove: (record: ChatRecord) => void;
  now: number;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePress(open, ref, () => onToggle(false));
  return (
    <div className="menu-wrap" ref={ref}>
      <button type="button" className="head-btn" title={T.history} disabled={!records.length} aria-expanded={open} onClick={() => onToggle(!open)}>
        <Sign name="clock" size={14} />
        <span className="head-label">{T.history}</span>
      </button>
      {open ? (
        <ul className="popup head-menu history-menu" role="menu">
          {records.map((r) => (
            <li key={r.sessionId} className={"history-row" + (r.sessionId === current ? " current" : "")}>
              <button type="button" role="menuitem" className="history-open" onClick={() => onResume(r)}>
                <AgentIcon agent={r.agent ?? defaultAgent.id} size={16} />
                <span className="history-title">{r.title || T.untitled}</span>
                <span className="history-age">{ageLong(Math.max(0, now - r.updatedAt))}</span>
              </button>
              <button type="button" className="row-remove" aria-label={T.removeRecord} title={T.removeRecord} onClick={() => onRemove(r)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

export function TerminalMenu({
  projectName,
  agent,
  here,
  resumeCommand,
  open,
  onToggle,
  onTerminal,
  onFollow,
}: {
  projectName: string;
  agent: AgentKind;
  here: boolean;
  /** The command that continues this conversation, when it has a usable id. */
  resumeCommand: { shown: string } | null;
  open: boolean;
  onToggle: (open: boolean) => void;
  onTerminal: () => void;
  onFollow: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePress(open, ref, () => onToggle(false));
  const offerFollow = (chatAgent(agent) ?? defaultAgent).resume !== undefined && !here;
  return (
    <div className="menu-wrap terminal-menu" ref={ref}>
      <button type="button" className="head-btn split-left" title={T.terminalTip} onClick={onTerminal}>
        <Sign name="terminal" size={14} />
        <span className="head-label">{T.terminal}</span>
      </button>
      <button type="button" className="head-btn split-right" aria-label={T.moreTerminal} title={T.moreTerminal} aria-expanded={open} onClick={() => onToggle(!open)}>
        <Sign name="chevronDown" size={12} />
      </button>
      {open ? (
        <ul className="popup head-menu" role="menu">
          <li>
            <button
              type="button"
              role="menuitem"
              className="menu-row"
              onClick={() => {
                onToggle(false);
                onTerminal();
              }}
            >
              <span className="menu-name">{T.projectTerminal}</span>
              <span className="menu-tag">{T.shellIn(projectName)}</span>
            </button>
          </li>
          {offerFollow ? (
            <li>
              <button
                type="button"
                role="menuitem"
                className="menu-row"
                disabled={!resumeCommand}
                onClick={() => {
                  onToggle(false);
                  onFollow();
                }}
              >
                <span className="menu-name">{T.followInTerminal}</span>
                <span className="menu-tag">{resumeCommand ? T.opensWith(resumeCommand.shown) : T.sendFirst}</span>
              </button>
            </li>
          ) : null}
        </ul>
      ) : null}
    </div>
  );
}
