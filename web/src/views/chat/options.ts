// What the chat tab derives from its session (the agent, here mode and the
// machine the agent runs on) and the record it opens its chat with.
import type { BrainTarget } from "../../lib/commands";
import type { AgentKind, Machine, Session } from "../../state/records";
import { LOCAL_MACHINE } from "../../state/records";
import type { ChatOptions, ChatState } from "./engine/types";
import { chatAgent, defaultAgent } from "./agents";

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
  const here = remote && (chatAgent(agent) ?? defaultAgent).runsHere === true && (session.agent ? !!session.here : hereChoice);
  return { remote, agent, here, agentMachineId: here ? LOCAL_MACHINE : session.machineId };
}

export interface ChatOptionsInput {
  agent: AgentKind;
  /** The tab's folder; "" when it has none. */
  cwd: string;
  /** The project's machine when it is a remote one. */
  machine?: Machine;
  resume?: string;
  state?: ChatState;
  /** claude on a remote project, run on this computer. */
  here?: boolean;
  /** Local agent: the local-model server address. */
  baseUrl?: string;
  /** Local agent: the model to use when the chat state has none. */
  localModel?: string;
  /** The brain, when it is enabled in the settings. */
  brain?: BrainTarget;
}

export function chatOptionsFor(input: ChatOptionsInput): ChatOptions {
  const { agent, machine } = input;
  const options: ChatOptions = { agent, cwd: input.cwd };
  if (machine) options.remote = machine.port !== undefined ? { target: machine.target, port: machine.port } : { target: machine.target };
  if (input.resume !== undefined) options.resume = input.resume;
  const kind = chatAgent(agent) ?? defaultAgent;
  const model = input.state?.model ?? (kind.localModels ? input.localModel : undefined);
  if (model !== undefined) options.model = model;
  options.permissionMode = input.state?.permissionMode ?? "manual";
  if (kind.localModels && input.baseUrl !== undefined) options.baseUrl = input.baseUrl;
  const here = kind.runsHere === true && machine !== undefined && input.here === true;
  if (here) options.here = true;
  // The brain is this computer's: for an agent that runs here, or inside the page.
  if (input.brain && (kind.program === undefined || !machine || here)) options.brain = input.brain;
  return options;
}
