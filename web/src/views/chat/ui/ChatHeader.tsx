// The chat tab's header: the agent, where it runs, its model and the chat's
// status; the usage meter and the history and terminal menus, one open at a
// time (the tab's open menu).
import type { AgentKind, ChatRecord, Project } from "../../../state/records";
import type { ChatState, RateLimits } from "../engine/types";
import { T } from "../texts";
import { chatAgent, defaultAgent } from "../agents";
import { AgentIcon } from "../agents/AgentIcon";
import { HistoryMenu, TerminalMenu } from "./Menus";
import { UsageMeter } from "./UsageMeter";

export interface ChatHeaderProps {
  agent: AgentKind;
  state: ChatState;
  /** Claude on a remote project, run on this computer. */
  here: boolean;
  localName: string;
  remoteName: string;
  model: string;
  limits: RateLimits | undefined;
  serverUrl: string;
  menu: string | null;
  setMenu: (menu: string | null) => void;
  history: { records: ChatRecord[]; current: string | undefined; onResume: (record: ChatRecord) => void; onRemove: (record: ChatRecord) => void; now: number };
  /** The terminal menu, for a tab of a project. */
  terminal: { project: Project; resumeCommand: { shown: string } | null; onTerminal: () => void; onFollow: () => void } | null;
}

export function ChatHeader({ agent, state, here, localName, remoteName, model, limits, serverUrl, menu, setMenu, history, terminal }: ChatHeaderProps) {
  const kind = chatAgent(agent) ?? defaultAgent;
  const toggle = (which: string) => (open: boolean) => setMenu(open ? which : null);
  return (
    <header className="chat-header">
      <span className="chat-head-id">
        <AgentIcon agent={agent} size={20} />
        <span className="chat-title" title={kind.title}>
          {kind.title}
        </span>
        {here ? (
          <span className="here-chip" title={T.hereTip(localName, remoteName)}>
            {T.hereChip(localName)}
          </span>
        ) : null}
        <span className="chat-model" title={model}>
          {model}
        </span>
        {state.status !== "starting" ? (
          <span className={"chat-status status-" + state.status} title={T.status[state.status]}>
            · {T.status[state.status]}
          </span>
        ) : null}
      </span>
      <span className="grow" />
      <span className="chat-head-actions">
        <UsageMeter state={state} agent={agent} limits={limits} serverUrl={serverUrl} open={menu === "meter"} onToggle={toggle("meter")} />
        <HistoryMenu
          records={history.records}
          current={history.current}
          open={menu === "history"}
          onToggle={toggle("history")}
          onResume={(r) => {
            setMenu(null);
            history.onResume(r);
          }}
          onRemove={history.onRemove}
          now={history.now}
        />
        {terminal ? (
          <TerminalMenu
            projectName={terminal.project.name}
            agent={agent}
            here={here}
            resumeCommand={terminal.resumeCommand}
            open={menu === "terminal"}
            onToggle={toggle("terminal")}
            onTerminal={terminal.onTerminal}
            onFollow={terminal.onFollow}
          />
        ) : null}
      </span>
    </header>
  );
}
