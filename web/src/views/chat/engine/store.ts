// The chat states of every tab (session key to chat state) and the plan
// limits of each agent. Views subscribe to one key; the page root to the map.
import { createStore } from "zustand/vanilla";
import type { ChatState, ChatStates, PlanLimits } from "./types";

export const chatStates = createStore<ChatStates>()(() => ({}));

export const planLimits = createStore<PlanLimits>()(() => ({}));

/** A chat state before its agent has said anything. */
export function initialChatState(): ChatState {
  return { status: "starting", items: [], slashCommands: [], processCost: 0, timing: { busyMs: 0, turns: 0 } };
}

/** The key's chat state, or undefined when the tab has none. */
export function chatStateOf(key: string): ChatState | undefined {
  return chatStates.getState()[key];
}
