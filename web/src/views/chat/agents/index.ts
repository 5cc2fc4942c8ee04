// The agents a chat can use, in the picker's order; the first is the default.
// Adding one: its folder beside these, its line here, its row in the core's
// table of agent programs when it runs as one.
import { agentById } from "../engine/agents";
import type { ChatAgentKind } from "./kind";
import { claudeAgent } from "./claude";
import { codexAgent } from "./codex";
import { localAgent } from "./local";

export type { ChatAgentKind } from "./kind";

export const chatAgents: readonly ChatAgentKind[] = [claudeAgent, codexAgent, localAgent];

export const defaultAgent = chatAgents[0];

/** The agent of this id; undefined for no id and for an id no agent has (`?? defaultAgent` where the default stands in). */
export const chatAgent = (id: string | undefined): ChatAgentKind | undefined => agentById(chatAgents, id);

/** True for the id of a listed agent. */
export const isAgentId = (v: unknown): v is string => typeof v === "string" && chatAgent(v) !== undefined;

/** The agent that runs a model of the local-model server (the settings' local models are its). */
export const localModelAgent = chatAgents.find((a) => a.localModels) ?? defaultAgent;
