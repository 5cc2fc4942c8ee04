// What the interface asks of an agent a chat can use: one record per agent,
// in its own folder, listed once in ./index.ts.
import type { ReactNode } from "react";
import type { ChatState, EngineAgent, ToolRow } from "../engine/types";
import type { MenuEntry } from "../texts";

/** Continuing an agent's conversation in a terminal. */
export interface AgentResume {
  /** The command line that resumes the conversation of this id. */
  command(id: string): string;
  /** True for an id that may reach that command line. */
  valid(id: string): boolean;
}

/**
 * One agent. Its readiness is its program's status on the machine it runs on
 * (asked of the core), or for an agent of the local-model server that server's.
 */
export interface ChatAgentKind extends EngineAgent {
  /** The agent's full name: chat header, picker card, settings row, agents panel ("Claude Code"). */
  title: string;
  /** The agent as the subject that opens a sentence ("Claude", "El modelo"). */
  name: string;
  /** The agent as the subject inside a sentence ("el modelo"). */
  inSentence: string;
  /** The context meter's note once little room is left. */
  lowSpace: string;
  /** The name of its paid plan in the meter; absent for an agent that costs nothing. */
  plan?: string;
  /** Who makes it, under its name in the settings. */
  vendor: string;
  /** The white or ink mark inside its coloured square, at this size. */
  mark(size: number): ReactNode;
  /** Its sign in the agents panel. */
  glyph: string;
  /** Whether a terminal's title announces it; absent for an agent that never runs in a terminal. */
  inTitle?(title: string): boolean;
  modes: MenuEntry[];
  /** The model menu: from the chat state, or the local-model server's list. */
  models(state: ChatState, localModels: MenuEntry[]): MenuEntry[];
  /** It runs a model of the local-model server: the chat's model and server come from the settings. */
  localModels?: true;
  /** Its own slash commands (reported by the agent) are offered in the composer. */
  slashCommands?: true;
  /** The transcript's row of a call of one of its own tools; undefined for the calls it shows as claude's tools. */
  toolRow?(name: string, input: Record<string, unknown>, cwd: string | undefined): ToolRow | undefined;
  /** On a remote project it can run on this computer, its files and commands still on the remote machine. */
  runsHere?: true;
  /** How its conversation continues in a terminal; absent when it cannot. */
  resume?: AgentResume;
  /** The commands that install it (on Windows, when it has one), log in and out. */
  install: string;
  installWindows: string | null;
  /** Absent for an agent without an account. */
  login?(remote: boolean): string;
  logout?: string;
}
