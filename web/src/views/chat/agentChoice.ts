// Which agent a chat tab runs and where: the start screen's picks until the
// first message, then the tab's own; the local-model server and the model it
// has; the statuses asked for, and the picker's cards with their readiness.
import { useEffect } from "react";
import { useServices, useWorkspace } from "../../ui/services";
import { LOCAL_MACHINE, type Project, type Session } from "../../state/records";
import type { ChatState } from "./engine";
import { DEFAULT_OLLAMA_URL, derive, type Derived } from "./options";
import { chatAgent, chatAgents, defaultAgent, type ChatAgentKind } from "./agents";
import { useStartPick, type StartPick } from "./picks";
import type { PickerCard } from "./ui/StartScreen";

export interface AgentChoice extends Derived {
  kind: ChatAgentKind;
  /** The start screen's pick of where claude runs for a remote project. */
  hereChoice: boolean;
  setPicked: (agent: StartPick["agent"]) => void;
  setHereChoice: (here: StartPick["here"]) => void;
  setLocalModel: (model: StartPick["localModel"]) => void;
  /** The tab has no agent yet: the start screen shows the picker. */
  showPicker: boolean;
  serverUrl: string;
  /**
   * The local chat's model: its own (or the one picked) while the server lists it, else the default
   * among the server's models. A stored default, a restored conversation's model or a model removed
   * from the server while the chat is open gives way to one the server has.
   */
  localUsed: string | undefined;
}

export function useAgentChoice(session: Session, project: Project | undefined, stored: ChatState | undefined): AgentChoice {
  const { chat } = useServices();
  const settings = useWorkspace((s) => s.settings);
  const key = session.key;
  const [pickedAgent, setPicked] = useStartPick(key, "agent", () => project?.lastAgent ?? defaultAgent.id);
  const [pickedHere, setHereChoice] = useStartPick(key, "here", () => project?.lastHere ?? false);
  const [localModel, setLocalModel] = useStartPick(key, "localModel", () => undefined);
  const hereChoice = pickedHere ?? false;
  const derived = derive(session, pickedAgent ?? defaultAgent.id, hereChoice);
  const { agent, agentMachineId } = derived;
  const kind = chatAgent(agent) ?? defaultAgent;
  const serverUrl = settings.ollama?.url || DEFAULT_OLLAMA_URL;
  const localUsed = chat.useServerModel((kind.localModels ? stored?.model : undefined) ?? localModel, settings.ollama?.model);

  // A fresh status of the tab's agent where it runs.
  useEffect(() => {
    chat.refresh(agent, agentMachineId);
  }, [agent, agentMachineId]);
  // The picker asks for every agent it shows: process agents on the tab's machine (and on this
  // computer the ones that can run here), agents inside the page on this computer.
  const showPicker = !session.agent;
  useEffect(() => {
    if (!showPicker) return;
    for (const a of chatAgents) if (a.program !== undefined) chat.refresh(a.id, session.machineId);
    for (const a of chatAgents) if (a.runsHere) chat.refresh(a.id, LOCAL_MACHINE);
    for (const a of chatAgents) if (a.program === undefined) chat.refresh(a.id, LOCAL_MACHINE);
  }, [showPicker, session.machineId]);

  return { ...derived, kind, hereChoice, setPicked, setHereChoice, setLocalModel, showPicker, serverUrl, localUsed };
}

/** Each picker card's readiness where that agent would run, and whether the picked agent is not ready to start. */
export function usePickerCards(session: Session, choice: AgentChoice): { cards: PickerCard[]; notReady: boolean } {
  const readinessOf = useServices().chat.useReadiness;
  const { agent, agentMachineId, here, remote, hereChoice, kind } = choice;
  const pickedReadiness = readinessOf(agent, agentMachineId);
  const pickedHereChoice = here || (remote && hereChoice);
  const cards = chatAgents.map((a) => ({
    agent: a.id,
    // A hook in a loop: the list of agents never changes.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    readiness: readinessOf(a.id, a.program === undefined || (a.runsHere && pickedHereChoice) ? LOCAL_MACHINE : session.machineId),
  }));
  // The local-model server's card shows while it is still being looked for.
  const notReady = !session.agent && !!pickedReadiness && pickedReadiness.state !== "ready" && (kind.localModels || pickedReadiness.state !== "checking");
  return { cards, notReady };
}
