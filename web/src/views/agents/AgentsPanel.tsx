// The agents panel at the bottom of the sidebar: the coding agents at work,
// how long each has been seen and whether it works, waits or asks.
import { useLayoutEffect, useRef } from "react";
import { useWorkspace, useWorkspaceApi } from "../../ui/services";
import type { AgentEntry, AgentKind } from "../../state/records";
import { LOCAL_MACHINE } from "../../state/records";
import { formatElapsed, untilNextChange } from "./elapsed";
import { chatAgent, defaultAgent } from "../chat/agents";
import "./agents.css";

const STATUS_WORDS: Record<AgentEntry["status"], string> = { working: "trabajando", idle: "esperando", awaiting: "pide permiso" };

/** The panel header: "Agentes", with " ({n})" when it lists rows. */
export const agentsHeader = (n: number) => (n > 0 ? `Agentes (${n})` : "Agentes");

/**
 * A row's elapsed time. Its text is written only when it changes: every
 * second in its first minute, then every minute; and it is written into the
 * element itself, so that a change costs the page one text and no render.
 */
function Elapsed({ since }: { since: number }) {
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show = () => {
      const ms = Date.now() - since;
      const text = formatElapsed(ms);
      const el = ref.current;
      if (el && el.textContent !== text) el.textContent = text;
      timer = setTimeout(show, untilNextChange(ms));
    };
    show();
    return () => clearTimeout(timer);
  }, [since]);
  return <span ref={ref} className="agent-elapsed" />;
}

export function AgentIcon({ kind }: { kind: AgentKind }) {
  return (
    <span className={"agent-icon " + kind} aria-hidden="true">
      {(chatAgent(kind) ?? defaultAgent).glyph}
    </span>
  );
}

export function AgentsPanel() {
  const ws = useWorkspaceApi();
  const agents = useWorkspace((s) => s.agents);
  const sessions = useWorkspace((s) => s.sessions);
  const projects = useWorkspace((s) => s.projects);
  const machines = useWorkspace((s) => s.machines);
  const localName = useWorkspace((s) => s.localName);
  const activeKey = useWorkspace((s) => s.activeKey);
  const rows = agents.flatMap((a) => {
    const session = sessions.find((x) => x.key === a.key);
    return session ? [{ a, session }] : [];
  });
  return (
    <>
      <div className="pane-header">
        <span>{agentsHeader(rows.length)}</span>
      </div>
      <div className="pane-body">
        {rows.length === 0 ? <div className="empty-text">Ningún agente en ejecución</div> : null}
        {rows.map(({ a, session }) => {
          const project = projects.find((p) => p.id === session.projectId)?.name ?? session.title;
          const machine =
            session.machineId === LOCAL_MACHINE ? localName : (machines.find((m) => m.id === session.machineId)?.name ?? "Remoto");
          return (
            <div
              key={a.key + ":" + a.kind}
              className={"agent-row" + (a.key === activeKey ? " active" : "")}
              title={session.cwd}
              data-agent-key={a.key}
              data-agent-kind={a.kind}
              onClick={() => ws.getState().setActive(a.key)}
            >
              <span className="agent-avatar">
                <AgentIcon kind={a.kind} />
                <span className={"status-dot " + a.status} />
              </span>
              <span className="agent-text">
                <span className="agent-line">
                  <span className="agent-name">{(chatAgent(a.kind) ?? defaultAgent).title}</span>
                  <Elapsed since={a.since} />
                </span>
                <span className="agent-line">
                  <span className="agent-where">
                    {project} · {machine}
                  </span>
                  <span className={"agent-status " + a.status}>{STATUS_WORDS[a.status]}</span>
                </span>
              </span>
            </div>
          );
        })}
      </div>
    </>
  );
}
