// The project's past conversations as a chat tab offers them: the list, one
// resumed in a tab of its own (this one closes while it holds nothing), one
// removed.
import { useCallback, useMemo } from "react";
import { useWorkspace, useWorkspaceApi } from "../../ui/services";
import type { ChatRecord, Project } from "../../state/records";
import { defaultAgent } from "./agents";

const NO_RECORDS: ChatRecord[] = [];

export interface ChatHistory {
  records: ChatRecord[];
  resume: (record: ChatRecord) => void;
  remove: (record: ChatRecord) => void;
}

export function useChatHistory(key: string, project: Project | undefined, holdsItems: boolean): ChatHistory {
  const ws = useWorkspaceApi();
  const allChats = useWorkspace((s) => s.chats);
  const records = useMemo(() => (project ? allChats.filter((c) => c.projectId === project.id) : NO_RECORDS), [allChats, project]);
  const resume = useCallback(
    (record: ChatRecord) => {
      if (!project) return;
      ws.getState().openProject(project, { kind: "chat", resume: record.sessionId, agent: record.agent ?? defaultAgent.id, here: record.here });
      if (!holdsItems) ws.getState().closeSession(key);
    },
    [project, ws, holdsItems, key],
  );
  const remove = useCallback((record: ChatRecord) => ws.getState().removeChat(record.sessionId), [ws]);
  return { records, resume, remove };
}
