// Opening the tab's chat: the options it starts with, the chat opened as soon
// as the tab has a folder and an agent, and a first message that gives the
// tab the agent the start screen picked.
import { useCallback, useEffect, useRef } from "react";
import { useServices, useWorkspace, useWorkspaceApi } from "../../ui/services";
import type { AgentKind, Machine, Project, Session } from "../../state/records";
import { ensureChat, sendMessage, type ChatState } from "./engine";
import { chatOptionsFor } from "./options";
import { chatAgent, defaultAgent } from "./agents";
import { forgetStartPick } from "./picks";
import type { AgentChoice } from "./agentChoice";
import { useSaveLocalModel } from "./modelMenus";

/** Sends a message, opening the chat first when the tab has no agent yet. */
export function useChatOpening(
  session: Session,
  choice: AgentChoice,
  { project, machine, stored }: { project: Project | undefined; machine: Machine | undefined; stored: ChatState | undefined },
): (text: string) => void {
  const ws = useWorkspaceApi();
  const { chat } = useServices();
  const settings = useWorkspace((s) => s.settings);
  const key = session.key;
  const { remote, agent, here, kind, serverUrl, localUsed } = choice;

  const optionsFor = useCallback(
    (forAgent: AgentKind, forHere: boolean) => {
      const onServer = (chatAgent(forAgent) ?? defaultAgent).localModels === true;
      return chatOptionsFor({
        agent: forAgent,
        cwd: session.cwd || "",
        machine: remote ? machine : undefined,
        resume: session.resume,
        state: stored,
        here: forHere,
        baseUrl: onServer ? serverUrl : undefined,
        localModel: onServer ? localUsed : undefined,
        brain: chat.brainTarget(project?.id ?? ""),
      });
    },
    [session.cwd, session.resume, remote, machine, stored, serverUrl, localUsed, project, chat],
  );

  // The chat opens whenever the tab has a folder and an agent; an existing handle stays.
  const optionsRef = useRef(optionsFor);
  optionsRef.current = optionsFor;
  useEffect(() => {
    if (!session.agent || !session.cwd) return;
    ensureChat(key, optionsRef.current(session.agent, here));
  }, [key, session.cwd, session.resume, session.agent, session.machineId, here]);

  const saveLocalModel = useSaveLocalModel();
  return useCallback(
    (text: string) => {
      if (!session.agent) {
        const firstModel = localUsed;
        if (kind.localModels && firstModel && firstModel !== settings.ollama?.model) saveLocalModel(firstModel);
        ws.getState().setSessionAgent(key, agent, here ? true : undefined);
        forgetStartPick(key);
        ensureChat(key, optionsFor(agent, here));
      }
      sendMessage(key, text);
    },
    [session.agent, agent, kind, localUsed, settings, saveLocalModel, ws, key, here, optionsFor],
  );
}
