import { createContext, useContext } from "react";
import { useStore } from "zustand";
import type { Workspace, WorkspaceState } from "../state/workspace";

export const WorkspaceContext = createContext<Workspace | null>(null);

export function useWorkspaceApi(): Workspace {
  const ws = useContext(WorkspaceContext);
  if (!ws) throw new Error("workspace missing");
  return ws;
}

/** Reads a slice of the workspace state and re-renders when it changes. */
export function useWorkspace<T>(selector: (s: WorkspaceState) => T): T {
  return useStore(useWorkspaceApi(), selector);
}
