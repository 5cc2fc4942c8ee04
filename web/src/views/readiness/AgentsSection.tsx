// "Agentes": the agents that run as programs, on this computer and on every machine, with
// their state, a re-check, and the terminal commands that install, log in
// and log out.
import { useEffect } from "react";
import { useStore } from "zustand";
import { useServices, useWorkspace, useWorkspaceApi } from "../../ui/services";
import { LOCAL_MACHINE } from "../../state/records";
import { AGENT_ROW, agentState, statusKey, type ProcessAgent } from "./agents";
import { chatAgents, chatAgent, defaultAgent } from "../chat/agents";
import { AgentIcon } from "../chat/agents/AgentIcon";
import { actionCommand, type AgentAction } from "./status";
import { cachedOs } from "../../lib/connection";
import { SectionHeading } from "../../ui/blocks";
import { LineIcon } from "../../ui/icons";
import { agentDetail, agentsSectionDescription, NO_PROJECT_TIP, RECHECK } from "./texts";
import { FailureText } from "../../ui/Failure";

/** The agents that run as processes, each with a row per machine. */
const PROCESS_KINDS = chatAgents.filter((a) => a.program !== undefined);
const PROCESS_AGENTS = PROCESS_KINDS.map((a) => a.id);

/** What the section's header says under "Agentes". */
export const AGENTS_DESCRIPTION = agentsSectionDescription(PROCESS_KINDS.map((a) => a.title));

/** The section's icon in the settings' column. */
export const RobotIcon = () => (
  <LineIcon>
    <rect x="4" y="8" width="16" height="11" rx="3" />
    <path d="M12 4v4" />
    <circle cx="12" cy="3.5" r="0.5" />
    <path d="M9 13v1M15 13v1" />
    <path d="M2 13v2M22 13v2" />
  </LineIcon>
);

const RefreshIcon = ({ spinning }: { spinning: boolean }) => (
  <span className={spinning ? "spin settings-spin" : "settings-spin"}>
    <LineIcon size={14}>
      <path d="M20 12a8 8 0 1 1-2.3-5.7" />
      <path d="M20 4v5h-5" />
    </LineIcon>
  </span>
);

export function AgentsSection() {
  const { readiness } = useServices();
  const localName = useWorkspace((s) => s.localName);
  const machines = useWorkspace((s) => s.machines);
  const count = machines.length;
  useEffect(() => {
    const ids = [LOCAL_MACHINE, ...machines.map((m) => m.id)];
    for (const id of ids) for (const a of PROCESS_AGENTS) readiness.refreshAgent(id, a);
    // Asked again only when the number of machines changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [count]);
  return (
    <>
      {[{ id: LOCAL_MACHINE, name: localName }, ...machines].map((m) => (
        <div key={m.id} className="settings-group" data-machine-id={m.id}>
          <SectionHeading>{m.name}</SectionHeading>
          <div className="settings-card">
            {PROCESS_AGENTS.map((a) => (
              <AgentRow key={a} machineId={m.id} agent={a} />
            ))}
          </div>
        </div>
      ))}
    </>
  );
}

const ACTION: Partial<Record<string, { action: AgentAction; label: string; quiet?: boolean }>> = {
  missing: { action: "install", label: "Instalar" },
  "logged-out": { action: "login", label: "Iniciar sesión" },
  ready: { action: "logout", label: "Cerrar sesión", quiet: true },
};

function AgentRow({ machineId, agent }: { machineId: string; agent: ProcessAgent }) {
  const { readiness } = useServices();
  const ws = useWorkspaceApi();
  const entry = useStore(readiness.store, (s) => s.agents[statusKey(machineId, agent)]);
  const project = useWorkspace((s) => s.projects.find((p) => p.machineId === machineId));
  const machine = useWorkspace((s) => s.machines.find((m) => m.id === machineId));
  const state = agentState(entry?.status);
  const row = AGENT_ROW[state];
  const d = chatAgent(agent) ?? defaultAgent;
  const detail = agentDetail(entry?.status, d.vendor, machine?.name);
  const checking = !!entry?.checking;
  const act = ACTION[state];
  const remote = machine ? { target: machine.target, port: machine.port ?? null } : null;
  const command = act ? actionCommand(agent, act.action, remote, remote ? cachedOs(remote) : undefined) : "";
  const tip = !project ? (act && act.action !== "logout" ? NO_PROJECT_TIP : undefined) : act?.action === "install" ? command : undefined;
  return (
    <div className="settings-agent-row" data-agent={agent} data-state={state}>
      <AgentIcon agent={agent} size={22} />
      <div className="settings-agent-text" title={entry?.status?.error ?? detail}>
        <div className="settings-agent-name">
          {d.title} <span className={"settings-state tone-" + row.tone}>{row.label}</span>
        </div>
        <div className="settings-agent-detail">{detail}</div>
        {entry?.status?.error ? <FailureText text={entry.status.error} lead={false} machine={machine?.name} /> : null}
      </div>
      <button
        className="settings-round"
        title={RECHECK}
        aria-label={RECHECK}
        disabled={checking}
        onClick={() => void readiness.checkAgent(machineId, agent)}
      >
        <RefreshIcon spinning={checking} />
      </button>
      {act ? (
        <button
          className={"settings-btn" + (act.quiet ? " quiet danger" : " accent")}
          disabled={!project}
          title={tip}
          onClick={() => {
            if (!project) return;
            readiness.runAgentAction(project, agent, act.action);
            ws.getState().setSettingsOpen(false);
          }}
        >
          {act.label}
        </button>
      ) : null}
    </div>
  );
}
