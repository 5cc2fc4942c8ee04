// The agents panel reads the chats from the chat engine's states.
import { chatStates } from "../chat/engine/store";
import type { ChatStatusSource } from "./scan";

export const chatStatusSource: ChatStatusSource = {
  statusOf: (key) => chatStates.getState()[key]?.status,
  // A notice whenever the status of any chat changes (other changes of a chat are not told).
  subscribe(onChange) {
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
