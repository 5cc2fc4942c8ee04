// The page's one readiness store, over the core's commands and the workspace.
import { agentStatus, ollamaShow, ollamaStatus } from "../../lib/commands";
import { cachedOs, ensureConnected } from "../../lib/connection";
import { workspace } from "../../app/instances";
import { createReadiness, terminalWith } from "./status";

export const readiness = createReadiness({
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
