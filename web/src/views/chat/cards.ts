// What the transcript's cards and lines call: the answers to permission and
// question cards, the focus a card may take and hands back, the install and
// log-in actions of an error, ending a session that does not answer.
import { useCallback, type RefObject } from "react";
import { useServices } from "../../ui/services";
import { LOCAL_MACHINE, type AgentKind, type Project } from "../../state/records";
import { answerPermission, answerQuestion, endSession, type Decision, type PermissionItem, type QuestionItem } from "./engine";

export interface CardWiring {
  onPermission: (item: PermissionItem, decision: Decision, reason?: string) => void;
  onQuestion: (item: QuestionItem, answers: Record<string, string>) => void;
  onErrorAction: (action: "install" | "login") => void;
  mayTakeFocus: () => boolean;
  returnFocus: () => void;
  onEndSession: () => void;
}

export function useCardWiring(
  key: string,
  { project, agent, here }: { project: Project | undefined; agent: AgentKind; here: boolean },
  textarea: RefObject<HTMLTextAreaElement | null>,
  root: RefObject<HTMLElement | null>,
): CardWiring {
  const { chat } = useServices();
  const onPermission = useCallback((item: PermissionItem, decision: Decision, reason?: string) => answerPermission(key, item, decision, reason), [key]);
  const onQuestion = useCallback((item: QuestionItem, answers: Record<string, string>) => answerQuestion(key, item, answers), [key]);
  const onEndSession = useCallback(() => endSession(key), [key]);
  // A card takes the keyboard as it shows, so that Enter allows: from this tab's empty composer
  // (where a message was just sent) or from nowhere, but never from text being typed or from
  // another view (a terminal, a dialog).
  const mayTakeFocus = useCallback(() => {
    const ta = textarea.current;
    if (ta && ta.value !== "") return false;
    const active = document.activeElement;
    return !active || active === document.body || !!root.current?.contains(active);
  }, []);
  const returnFocus = useCallback(() => textarea.current?.focus({ preventScroll: true }), []);
  const onErrorAction = useCallback(
    (action: "install" | "login") => {
      if (!project) return;
      // In here mode the agent runs on this computer: act there, in the home folder.
      const target: Project = here ? { ...project, machineId: LOCAL_MACHINE, path: "" } : project;
      chat.runAgentAction(target, agent, action);
    },
    [project, here, agent],
  );
  return { onPermission, onQuestion, onErrorAction, mayTakeFocus, returnFocus, onEndSession };
}
