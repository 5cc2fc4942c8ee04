// The workspace's tabs and their layout: opening a tab (in a project, beside
// the active one, or of a kind where the person is), closing, activating,
// moving and splitting, and what the terminals and the agents tell of a tab.
import type { AgentEntry, Session, SessionKind } from "./records";
import { LOCAL_MACHINE, newId } from "./records";
import type { LayoutNode } from "./layout";
import {
  activateTab,
  closeTab,
  findGroup,
  firstGroup,
  groupOfKey,
  groupsOf,
  insertTab,
  moveTab,
  newGroup,
  setSplitSizes,
  splitInsert,
  splitTarget,
} from "./layout";
import type { StoreFile } from "./persistence";
import { defaultKind, kindBeside, type TabKinds } from "./tabs";
import type { Backend, GetState, SetState, WorkspaceActions, WorkspaceData } from "./shape";

type SessionActions = Pick<
  WorkspaceActions,
  | "openProject"
  | "openInActiveProject"
  | "openKind"
  | "closeSession"
  | "setActive"
  | "setActiveGroup"
  | "moveSession"
  | "resizeSplit"
  | "setPtyId"
  | "markExited"
  | "setAgents"
  | "markUnread"
  | "setSessionAgent"
  | "setPaneArea"
>;

/** Layout, active group (the named one when it still exists, else the first) and active key. */
function withTree(tree: LayoutNode, groupId: string): Pick<WorkspaceData, "layout" | "activeGroupId" | "activeKey"> {
  const group = findGroup(tree, groupId) ?? firstGroup(tree);
  return { layout: tree, activeGroupId: group.id, activeKey: group.active };
}

export function sessionActions(backend: Backend, tabKinds: TabKinds, file: StoreFile, set: SetState, get: GetState): SessionActions {
  // The kinds asked for while the store is being read open once it is read, their project from the stored list.
  const wanted = new Set<SessionKind>();

  const actions: SessionActions = {
    openProject(project, options = {}) {
      const s = get();
      const session: Session = {
        key: newId(),
        kind: options.kind ?? defaultKind(tabKinds),
        title: project.name,
        cwd: project.path,
        machineId: project.machineId,
        projectId: project.id,
        exited: false,
      };
      if (options.command !== undefined) session.command = options.command;
      if (options.resume !== undefined) session.resume = options.resume;
      if (options.agent !== undefined) session.agent = options.agent;
      if (options.here !== undefined) session.here = options.here;
      const target = findGroup(s.layout, s.activeGroupId) ?? firstGroup(s.layout);
      const sessions = [...s.sessions, session];
      // A split never leaves a group too small to use: another group is split, or, when
      // none is large enough, the new tab joins the active group.
      const splitAt = options.split ? splitTarget(s.layout, target.id, options.split, s.paneArea) : null;
      if (options.split && splitAt) {
        const g = newGroup([session.key]);
        set({ sessions, ...withTree(splitInsert(s.layout, splitAt, options.split, g), g.id) });
      } else {
        set({ sessions, ...withTree(insertTab(s.layout, target.id, session.key), target.id) });
      }
    },

    openInActiveProject(options = {}) {
      const s = get();
      const active = s.sessions.find((x) => x.key === s.activeKey);
      const project = active && s.projects.find((p) => p.id === active.projectId);
      if (!active || !project) return;
      actions.openProject(project, { ...options, kind: options.kind ?? kindBeside(tabKinds, active.kind) });
    },

    openKind(kind) {
      if (file.reading()) {
        if (!wanted.has(kind)) {
          wanted.add(kind);
          file.afterReading(() => {
            wanted.delete(kind);
            actions.openKind(kind);
          });
        }
        return;
      }
      const s = get();
      const tab = tabKinds[kind];
      const active = s.sessions.find((x) => x.key === s.activeKey);
      const project = (active && s.projects.find((p) => p.id === active.projectId)) ?? s.projects[0];
      if (!project && !tab.withoutProject) return;
      const projectId = project ? project.id : "";
      const open = tab.once ? s.sessions.find((x) => x.kind === kind && x.projectId === projectId) : undefined;
      if (open) {
        actions.setActive(open.key);
        return;
      }
      actions.openProject(project ?? { id: "", name: tab.title(undefined), path: "", machineId: LOCAL_MACHINE, color: "" }, { kind });
    },

    closeSession(key) {
      const s = get();
      const session = s.sessions.find((x) => x.key === key);
      if (!session) return;
      if (session.ptyId !== undefined && !session.exited) {
        backend.ptyKill(session.ptyId).catch(() => {});
      }
      set({ sessions: s.sessions.filter((x) => x.key !== key), ...withTree(closeTab(s.layout, key), s.activeGroupId) });
    },

    setActive(key) {
      const s = get();
      const group = groupOfKey(s.layout, key);
      if (!group) return;
      set(withTree(activateTab(s.layout, key), group.id));
    },

    setActiveGroup(groupId) {
      const s = get();
      if (groupId === s.activeGroupId) return;
      const group = findGroup(s.layout, groupId);
      if (!group) return;
      set({ activeGroupId: group.id, activeKey: group.active });
    },

    moveSession(key, groupId, zone, index) {
      const s = get();
      const moved = moveTab(s.layout, key, groupId, zone, index);
      if (!moved) return;
      set(withTree(moved.tree, moved.activeGroupId));
    },

    resizeSplit(splitId, sizes) {
      set({ layout: setSplitSizes(get().layout, splitId, sizes) });
    },

    setPtyId(key, ptyId) {
      set({ sessions: get().sessions.map((x) => (x.key === key ? { ...x, ptyId } : x)) });
    },

    markExited(ptyId) {
      const s = get();
      const ended = new Set(s.sessions.filter((x) => x.ptyId === ptyId).map((x) => x.key));
      if (!ended.size) return;
      set({
        sessions: s.sessions.map((x) => (ended.has(x.key) ? { ...x, exited: true } : x)),
        agents: s.agents.filter((a) => !ended.has(a.key)),
      });
    },

    setAgents(agents) {
      // A scan that finds what the panel shows changes nothing: nobody is told, nothing is drawn.
      const now = get().agents;
      const same = (a: AgentEntry, b: AgentEntry) => a.key === b.key && a.kind === b.kind && a.since === b.since && a.status === b.status;
      if (now.length === agents.length && now.every((a, i) => same(a, agents[i]))) return;
      set({ agents });
    },

    markUnread(key) {
      const s = get();
      if (s.unread.includes(key)) return;
      if (groupsOf(s.layout).some((g) => g.active === key)) return;
      set({ unread: [...s.unread, key] });
    },

    setSessionAgent(key, agent, here) {
      const s = get();
      const session = s.sessions.find((x) => x.key === key);
      if (!session || (session.agent === agent && session.here === here)) return;
      set({
        sessions: s.sessions.map((x) => (x.key === key ? { ...x, agent, here } : x)),
        projects: s.projects.map((p) => (p.id === session.projectId ? { ...p, lastAgent: agent, lastHere: here } : p)),
      });
      file.persist();
    },

    setPaneArea(area) {
      const was = get().paneArea;
      if (!was || was.width !== area.width || was.height !== area.height) set({ paneArea: area });
    },
  };
  return actions;
}
