// The agents a chat can use, in the picker's order; the first is the default.
// Adding one: its folder beside these, its line here, its row in the core's
// table of agent programs when it runs as one.
import type { ChatAgentKind } from "./kind";
import { claudeAgent } from "./claude";
import { codexAgent } from "./codex";
import { localAgent } from "./local";

export type { ChatAgentKind } from "./kind";

export const chatAgents: readonly ChatAgentKind[] = [claudeAgent, codexAgent, localAgent];

const byId = new Map(chatAgents.map((a) => [a.id, a]));

export const defaultAgent = chatAgents[0];

/** The agent of this id; the default one for an id no agent has. */
export const agentKind = (id: string | undefined): ChatAgentKind => (id !== undefined && byId.get(id)) || defaultAgent;

/** True for the id of a listed agent. */
export const isAgentId = (v: unknown): v is string => typeof v === "string" && byId.has(v);

/** The agent that runs a model of the local-model server (the settings' local models are its). */
export const localModelAgent = chatAgents.find((a) => a.localModels) ?? defaultAgent;
