// The files the composer offers after "@": through the chat once it has a
// handle; before, straight from the project's folder on its machine.
import { useCallback } from "react";
import { projectFiles } from "../../lib/commands";
import type { Machine, Session } from "../../state/records";
import { projectFileList } from "./engine";
import { chatEnvironment } from "./engine/environment";

export function useMentionFiles(session: Session, remote: boolean, machine: Machine | undefined): () => Promise<string[]> {
  const key = session.key;
  const hasHandle = !!session.agent;
  return useCallback(async () => {
    if (hasHandle) return projectFileList(key);
    if (!session.cwd) return [];
    const target = remote && machine ? (machine.port !== undefined ? { target: machine.target, port: machine.port } : { target: machine.target }) : null;
    if (target) await chatEnvironment().ensureConnected(target);
    const files = await projectFiles(session.cwd, target);
    return Array.isArray(files) ? files : [];
  }, [hasHandle, key, session.cwd, remote, machine]);
}
