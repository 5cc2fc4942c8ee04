// What readiness gives the chat tab: the picker's status lines, the fresh
// checks it asks for, the not-ready card and the terminal actions.
import { useMemo } from "react";
import { useStore } from "zustand";
import { provideChatSlots, type Readiness as ChatReadiness } from "../chat/slots";
import type { AgentKind } from "../../state/records";
import { agentKind } from "../chat/agents";
import { agentPickerLine, localModelMenu, ollamaPickerLine, pickDefaultModel, statusKey, type PickerLine } from "./agents";
import { readiness } from "./instance";
import { NotReadyCard } from "./NotReadyCard";

const TONE = { faint: "ink-3", green: "green", orange: "orange", red: "red" } as const;

/** The chat's view of a picker line: the Ollama states that are not ready count as missing or unreachable. */
function forChat(p: PickerLine): ChatReadiness {
  const state = p.state === "no-models" ? "missing" : p.state === "error" ? "unreachable" : p.state;
  return { state, line: p.line, tone: TONE[p.tone] };
}

/** True for the agent whose readiness is the local-model server's. */
const onServer = (agent: AgentKind) => agentKind(agent).localModels === true;

function useReadiness(agent: AgentKind, machineId: string): ChatReadiness {
  const entry = useStore(readiness.store, (s) => (onServer(agent) ? null : s.agents[statusKey(machineId, agent)]));
  const ollama = useStore(readiness.store, (s) => (onServer(agent) ? s.ollama : null));
  if (onServer(agent)) return forChat(ollamaPickerLine(ollama?.status, ollama?.url ?? readiness.currentAddress()));
  return forChat(agentPickerLine(entry?.status));
}

const NO_MODELS: never[] = [];

/** The server's models for the local chat's model menu. */
function useLocalModels() {
  const models = useStore(readiness.store, (s) => s.ollama?.status?.models);
  return useMemo(() => (models ? localModelMenu(models) : NO_MODELS), [models]);
}

/** The default local model among the server's models (the stored one while the server has not answered). */
function useDefaultLocalModel(stored: string | undefined): string | undefined {
  const models = useStore(readiness.store, (s) => s.ollama?.status?.models);
  return useMemo(() => (models?.length ? pickDefaultModel(models, stored) ?? undefined : stored), [models, stored]);
}

/** Plugs readiness into the chat tab; called once before the page is drawn. */
export function provideReadiness(): void {
  provideChatSlots({
    useReadiness,
    refresh: (agent, machineId) => (onServer(agent) ? readiness.refreshOllama() : readiness.refreshAgent(machineId, agent)),
    NotReadyCard,
    useLocalModels,
    useDefaultLocalModel,
    runAgentAction: (project, agent, action) => {
      if (!onServer(agent)) readiness.runAgentAction(project, agent, action);
    },
  });
}
