// The page's shared pieces in one record, built once when the app is put
// together (app/services.ts) and handed down to every view through React
// context. A view that offers a piece to the others adds its field to
// `Services` in its own services.ts (interface merging), so that views reach
// one another only through this record. Tests build their own with fakes.
import { createContext, useContext } from "react";
import { useStore } from "zustand";
import type { ConversationIds } from "../state/conversations";
import type { Workspace, WorkspaceState } from "../state/workspace";

export interface Services {
  workspace: Workspace;
  /** The conversation id of each chat tab, as the chats tell them. */
  conversations: ConversationIds;
}

export const ServicesContext = createContext<Services | null>(null);

export function useServices(): Services {
  const services = useContext(ServicesContext);
  if (!services) throw new Error("services missing");
  return services;
}

export function useWorkspaceApi(): Workspace {
  return useServices().workspace;
}

/** Reads a slice of the workspace state and re-renders when it changes. */
export function useWorkspace<T>(selector: (s: WorkspaceState) => T): T {
  return useStore(useWorkspaceApi(), selector);
}
