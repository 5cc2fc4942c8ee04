// The composer's mode and model menus of a chat tab: what they list and
// check, what a pick changes, and the local chat kept on a model its server has.
import { useCallback, useEffect } from "react";
import { useServices, useWorkspaceApi } from "../../ui/services";
import type { Session } from "../../state/records";
import { setChatMode, setChatModel, type ChatState } from "./engine";
import { modelLabel } from "./format";
import { T } from "./texts";
import type { MenuChoices } from "./ui/ComposerMenus";
import type { AgentChoice } from "./agentChoice";

/** Stores the local agent's model as the default of new local chats. */
export function useSaveLocalModel(): (model: string) => void {
  const ws = useWorkspaceApi();
  return useCallback(
    (model: string) => {
      const ollama = ws.getState().settings.ollama ?? {};
      ws.getState().updateSettings({ ollama: { ...ollama, model } });
    },
    [ws],
  );
}

export interface ModelMenus {
  choices: MenuChoices;
  /** The model's name as the header shows it. */
  headerModel: string;
}

export function useModelMenus(session: Session, choice: AgentChoice, state: ChatState, stored: ChatState | undefined, menu: string | null): ModelMenus {
  const { chat } = useServices();
  const key = session.key;
  const { kind, agent, agentMachineId, localUsed, setLocalModel } = choice;

  // The chat goes on with the model the server has (a switch the person did not pick is not stored as the default).
  const chatModel = stored?.model;
  useEffect(() => {
    if (!kind.localModels || !session.agent || chatModel === undefined || !localUsed || localUsed === chatModel) return;
    setChatModel(key, localUsed);
  }, [kind, session.agent, chatModel, localUsed, key]);
  // The local model menu shows the server's list as it is now.
  useEffect(() => {
    if (menu === "model" && kind.localModels) chat.refresh(agent, agentMachineId, 0);
  }, [menu]);

  const saveLocalModel = useSaveLocalModel();
  const localModels = chat.useLocalModels();
  const models = kind.models(state, localModels);
  const model = kind.localModels ? localUsed : state.model;
  const onMode = useCallback((mode: string) => setChatMode(key, mode), [key]);
  const onModel = useCallback(
    (picked: string) => {
      if (kind.localModels) {
        saveLocalModel(picked);
        if (!session.agent) setLocalModel(picked);
      }
      setChatModel(key, picked);
    },
    [kind, saveLocalModel, session.agent, key],
  );
  const headerModel = kind.localModels ? model ?? T.defaultModel : state.models?.find((m) => m.key === state.model)?.name ?? modelLabel(state.model);
  return { choices: { modes: kind.modes, mode: state.permissionMode, onMode, models, model, onModel }, headerModel };
}
