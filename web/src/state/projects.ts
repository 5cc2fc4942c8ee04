// The workspace's machines, projects and the chats of each project: adding and
// removing them (the tabs of what is removed close first) and what a project
// remembers, each change written to the store file.
import type { ChatRecord, Machine, Project, Session } from "./records";
import { lastComponent, newId, randomColor } from "./records";
import type { StoreFile } from "./persistence";
import { CHAT_KEYS, unknownFields } from "./stored";
import type { GetState, SetState, WorkspaceActions } from "./shape";

type ProjectActions = Pick<
  WorkspaceActions,
  "addMachine" | "removeMachine" | "addProject" | "removeProject" | "setProjectColor" | "setProjectBrainFolder" | "recordChat" | "removeChat"
>;

export function projectActions(file: StoreFile, set: SetState, get: GetState): ProjectActions {
  const { persist } = file;
  /** Closes the tabs that belong to what is being removed. */
  const closeTabs = (of: (x: Session) => boolean) => {
    for (const x of get().sessions.filter(of)) get().closeSession(x.key);
  };
  return {
    addMachine(name, target, port) {
      const machine: Machine = { id: newId(), name, target };
      if (port !== undefined) machine.port = port;
      set({ machines: [...get().machines, machine] });
      persist();
    },

    removeMachine(machineId) {
      closeTabs((x) => x.machineId === machineId);
      const s = get();
      set({
        machines: s.machines.filter((m) => m.id !== machineId),
        projects: s.projects.filter((p) => p.machineId !== machineId),
      });
      persist();
    },

    addProject(path, machineId, name) {
      const s = get();
      if (s.projects.some((p) => p.path === path && p.machineId === machineId)) return;
      const project: Project = { id: newId(), name: name || lastComponent(path), path, machineId, color: randomColor() };
      set({ projects: [...s.projects, project] });
      persist();
    },

    removeProject(projectId) {
      closeTabs((x) => x.projectId === projectId);
      const s = get();
      set({
        projects: s.projects.filter((p) => p.id !== projectId),
        chats: s.chats.filter((c) => c.projectId !== projectId),
      });
      persist();
    },

    setProjectColor(projectId, color) {
      set({ projects: get().projects.map((p) => (p.id === projectId ? { ...p, color } : p)) });
      persist();
    },

    setProjectBrainFolder(projectId, folder) {
      set({ projects: get().projects.map((p) => (p.id === projectId ? { ...p, brainFolder: folder } : p)) });
      persist();
    },

    recordChat(record) {
      const s = get();
      const existing = s.chats.find((c) => c.sessionId === record.sessionId);
      const others = s.chats.filter((c) => c.sessionId !== record.sessionId);
      const first: ChatRecord = {
        ...unknownFields(existing, CHAT_KEYS),
        ...record,
        title: existing && existing.title ? existing.title : record.title,
      };
      const sameProject = others.filter((c) => c.projectId === record.projectId);
      const rest = others.filter((c) => c.projectId !== record.projectId);
      set({ chats: [first, ...sameProject].slice(0, 30).concat(rest) });
      persist();
    },

    removeChat(sessionId) {
      set({ chats: get().chats.filter((c) => c.sessionId !== sessionId) });
      persist();
    },
  };
}
