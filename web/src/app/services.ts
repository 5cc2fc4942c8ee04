// The page's one services record, built once at start and handed down: the
// workspace, the conversation ids, the readiness store, the skills and what
// the chats are given, each over the core's commands.
import { agentStatus, ollamaShow, ollamaStatus, projectExec, skillDelete, skillInstall, skillsCatalog, skillsImport } from "../lib/commands";
import { cachedOs, ensureConnected } from "../lib/connection";
import { ConversationIds } from "../state/conversations";
import { createWorkspace, type Backend, type Workspace } from "../state/workspace";
import type { Services } from "../ui/services";
import { createReadiness, terminalWith } from "../views/readiness/status";
import { createFolderPresence } from "../views/projects/presence";
import { FolderGoneNotice } from "../views/projects/FolderGoneNotice";
import { Skills } from "../views/skills/skills";
import { chatServices } from "./chat";
import { tabKinds } from "./tabs";

export function createServices(backend: Backend): Services {
  const workspace = createWorkspace(backend, tabKinds);
  const readiness = pageReadiness(workspace);
  const skills = new Skills({
    catalog: skillsCatalog,
    install: (cwd, id, remote) => skillInstall(cwd, id, remote),
    importSkills: (cwd, remote) => skillsImport(cwd, remote),
    remove: skillDelete,
  });
  return {
    workspace,
    conversations: new ConversationIds(),
    readiness,
    skills,
    chat: chatServices(workspace, readiness, skills),
    folders: {
      ...createFolderPresence({ exec: projectExec, cachedOs, machines: () => workspace.getState().machines }),
      Notice: FolderGoneNotice,
    },
  };
}

/** The readiness store over the core's commands, opening its terminals in the workspace. */
function pageReadiness(workspace: Workspace) {
  return createReadiness({
    agentStatus: (agent, remote) => agentStatus(agent, remote),
    ollamaStatus: (baseUrl) => ollamaStatus(baseUrl),
    ollamaShow: (model, baseUrl) => ollamaShow(model, baseUrl),
    ensureConnected: (remote) => ensureConnected(remote),
    cachedOs: (remote) => cachedOs(remote),
    machines: () => workspace.getState().machines,
    ollamaUrl: () => workspace.getState().settings.ollama?.url,
    openTerminal(project, command) {
      const before = new Set(workspace.getState().sessions.map((s) => s.key));
      workspace.getState().openProject(project, terminalWith(command));
      return workspace.getState().sessions.find((s) => !before.has(s.key))?.key ?? null;
    },
    tabAlive(key) {
      const s = workspace.getState().sessions.find((x) => x.key === key);
      return !!s && !s.exited;
    },
    now: () => Date.now(),
    setInterval: (fn, ms) => window.setInterval(fn, ms),
    clearInterval: (handle) => window.clearInterval(handle as number),
  });
}
