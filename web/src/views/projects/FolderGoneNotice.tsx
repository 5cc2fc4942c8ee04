// The line a tab shows while its project's folder no longer exists.
import { useStore } from "zustand";
import { useServices, useWorkspace } from "../../ui/services";
import { LOCAL_MACHINE, type Session } from "../../state/records";
import { folderGoneText } from "../../lib/failures";
import "./projects.css";

export function FolderGoneNotice({ session }: { session: Session }) {
  const { folders } = useServices();
  const gone = useStore(folders.store, (s) => !!s.gone[session.projectId]);
  const machine = useWorkspace((s) => (session.machineId === LOCAL_MACHINE ? null : (s.machines.find((m) => m.id === session.machineId)?.name ?? null)));
  if (!gone) return null;
  return (
    <div className="folder-gone-notice" role="status">
      {folderGoneText(session.cwd, machine)}
    </div>
  );
}
