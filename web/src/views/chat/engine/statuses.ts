// The chats' statuses as the agents panel reads them: each chat tab's status
// (none while it has no chat state) and a notice of every status change.
import { chatStates } from "./store";
import type { ChatStatus } from "./types";

export const chatStatuses = {
  statusOf: (key: string): ChatStatus | undefined => chatStates.getState()[key]?.status,
  // A notice whenever the status of any chat changes (other changes of a chat are not told).
  subscribe(onChange: () => void): () => void {
    return chatStates.subscribe((next, prev) => {
      const keys = new Set([...Object.keys(next), ...Object.keys(prev)]);
      for (const k of keys) {
        if (next[k]?.status !== prev[k]?.status) {
          onChange();
          return;
        }
      }
    });
  },
};
