// React access to the chat stores: one tab's state, and the plan limits.
import { useStore } from "zustand";
import { chatStates, planLimits } from "./store";
import type { ChatState, PlanLimits } from "./types";

/** The tab's chat state; re-renders only when that tab's state changes. */
export function useChatState(key: string): ChatState | undefined {
  return useStore(chatStates, (s) => s[key]);
}

export function usePlanLimits(): PlanLimits {
  return useStore(planLimits, (s) => s);
}
