// The record a chat tab opens its chat with.
import type { BrainTarget } from "../../../lib/commands";
import type { AgentKind, Machine } from "../../../state/records";
import type { ChatOptions, ChatState } from "./types";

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
  const model = input.state?.model ?? (agent === "local" ? input.localModel : undefined);
  if (model !== undefined) options.model = model;
  options.permissionMode = input.state?.permissionMode ?? "manual";
  if (agent === "local" && input.baseUrl !== undefined) options.baseUrl = input.baseUrl;
  const here = agent === "claude" && machine !== undefined && input.here === true;
  if (here) options.here = true;
  if (input.brain && (agent === "local" || !machine || here)) options.brain = input.brain;
  return options;
}
