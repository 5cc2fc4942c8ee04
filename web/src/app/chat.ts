// What the chat tab and its engine are given from the rest of the page: the
// list of agents, readiness (the picker's status lines, the fresh checks, the not-ready card
// and the terminal actions), the skills, the local models, the brain a chat
// carries and the connection step.
import { useMemo } from "react";
import { useStore } from "zustand";
import { ensureConnected } from "../lib/connection";
import type { AgentKind } from "../state/records";
import type { Workspace } from "../state/workspace";
import { chatAgent, chatAgents, defaultAgent } from "../views/chat/agents";
import { brainTarget } from "../views/brain/target";
import type { ChatServices, Readiness as ChatReadiness } from "../views/chat/services";
import { agentPickerLine, localModelMenu, ollamaPickerLine, serverModel, statusKey, type PickerLine } from "../views/readiness/agents";
import { NotReadyCard } from "../views/readiness/NotReadyCard";
import type { Readiness } from "../views/readiness/status";
import { skillsHookFor, useSkillEntries } from "../views/skills/chats";
import type { Skills } from "../views/skills/skills";

const TONE = { faint: "ink-3", green: "green", orange: "orange", red: "red" } as const;

/** The chat's view of a picker line: the Ollama states that are not ready count as missing or unreachable. */
function forChat(p: PickerLine): ChatReadiness {
  const state = p.state === "no-models" ? "missing" : p.state === "error" ? "unreachable" : p.state;
  return { state, line: p.line, tone: TONE[p.tone] };
}

const NO_MODELS: never[] = [];

/** True for the agent whose readiness is the local-model server's. */
const onServer = (agent: AgentKind) => (chatAgent(agent) ?? defaultAgent).localModels === true;

export function chatServices(workspace: Workspace, readiness: Readiness, skills: Skills): ChatServices {
  return {
    agents: chatAgents,
    useReadiness(agent: AgentKind, machineId: string): ChatReadiness {
      const entry = useStore(readiness.store, (s) => (onServer(agent) ? null : s.agents[statusKey(machineId, agent)]));
      const ollama = useStore(readiness.store, (s) => (onServer(agent) ? s.ollama : null));
      if (onServer(agent)) return forChat(ollamaPickerLine(ollama?.status, ollama?.url ?? readiness.currentAddress()));
      return forChat(agentPickerLine(entry?.status));
    },
    refresh: (agent, machineId, age) => (onServer(agent) ? readiness.refreshOllama(age) : readiness.refreshAgent(machineId, agent, age)),
    NotReadyCard,
    runAgentAction: (project, agent, action) => {
      if (!onServer(agent)) readiness.runAgentAction(project, agent, action);
    },
    useSkills: () => useSkillEntries(skills),
    // The server's models for the local chat's model menu.
    useLocalModels() {
      const models = useStore(readiness.store, (s) => s.ollama?.status?.models);
      return useMemo(() => (models ? localModelMenu(models) : NO_MODELS), [models]);
    },
    // The model a local chat uses among the server's models (while the server has not answered, the one it has).
    useServerModel(chosen, stored) {
      const models = useStore(readiness.store, (s) => s.ollama?.status?.models);
      return useMemo(() => serverModel(models, chosen, stored), [models, chosen, stored]);
    },
    brainTarget: (projectId) => brainTarget(workspace.getState(), projectId),
    skills: skillsHookFor(skills),
    ensureConnected,
  };
}
