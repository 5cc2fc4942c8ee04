// A terminal beside the chat: the project's shell, or the agent's own CLI
// taking the conversation on where the agent can resume it and its id is a
// plain one.
import { useWorkspaceApi } from "../../ui/services";
import { chatStop } from "../../lib/commands";
import type { Project } from "../../state/records";
import { chatHandles } from "./engine";
import type { ChatAgentKind } from "./agents";

export interface TerminalFollow {
  /** The command that continues this conversation, when it has a usable id. */
  resumeCommand: { shown: string } | null;
  openTerminal: () => void;
  followInTerminal: () => void;
}

export function useTerminalFollow(key: string, project: Project | undefined, kind: ChatAgentKind, conversationId: string | undefined): TerminalFollow {
  const ws = useWorkspaceApi();
  const terminalResume = kind.resume?.valid(conversationId ?? "") ? { id: conversationId!, command: kind.resume.command } : null;
  const follow = async () => {
    if (!project || !terminalResume) return;
    // Only one process writes a conversation: the chat's own is stopped before the terminal resumes it.
    const chatId = chatHandles.get(key)?.chatId;
    if (chatId !== null && chatId !== undefined) await chatStop(chatId).catch(() => null);
    ws.getState().openProject(project, { kind: "terminal", split: "right", command: terminalResume.command(terminalResume.id) });
  };
  return {
    resumeCommand: terminalResume ? { shown: terminalResume.command("…") } : null,
    openTerminal: () => {
      if (project) ws.getState().openProject(project, { kind: "terminal", split: "right" });
    },
    followInTerminal: () => void follow(),
  };
}
