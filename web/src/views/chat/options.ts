// What the chat tab derives from its session: the agent, here mode and the
// machine the agent runs on.
import type { AgentKind, Session } from "../../state/records";
import { LOCAL_MACHINE } from "../../state/records";

export const DEFAULT_OLLAMA_URL = "http://localhost:11434";

export interface Derived {
  remote: boolean;
  agent: AgentKind;
  here: boolean;
  /** Where the agent runs: this computer in here mode, else the tab's machine. */
  agentMachineId: string;
}

export function derive(session: Pick<Session, "machineId" | "agent" | "here">, picked: AgentKind, hereChoice: boolean): Derived {
  const remote = session.machineId !== LOCAL_MACHINE;
  const agent = session.agent ?? picked;
  const here = remote && agent === "claude" && (session.agent ? !!session.here : hereChoice);
  return { remote, agent, here, agentMachineId: here ? LOCAL_MACHINE : session.machineId };
}
