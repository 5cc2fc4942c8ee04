// What the chat tab and its engine get from the rest of the page, as one
// field of the page's services record: the agents, their readiness (status lines,
// not-ready cards, install and log-in), the skills of the "/" completion and
// of the agents, the local models, the brain a chat is given and the
// connection step for remote machines. The app fills it at start.
import type { ComponentType } from "react";
import type { BrainTarget, Remote } from "../../lib/commands";
import type { AgentKind, Project } from "../../state/records";
import type { SkillsHook } from "./engine/skills";
import type { EngineAgent } from "./engine/types";
import type { SkillEntry } from "./display";
import type { MenuEntry } from "./texts";

// The contract the skills view implements for the chats (ChatServices.skills, useSkills).
export type { SkillsHook } from "./engine/skills";
export type { SkillEntry } from "./display";

/** How ready an agent is on a machine, as the picker and the start screen show it. */
export interface Readiness {
  /** "checking" until the first answer; the composer gives way to the not-ready card when not "ready" and not "checking". */
  state: "checking" | "ready" | "logged-out" | "missing" | "unreachable";
  /** The picker card's status line. */
  line: string;
  /** The dot's colour token. */
  tone: "ink-3" | "green" | "orange" | "red";
}

export interface NotReadyCardProps {
  agent: AgentKind;
  /** The machine the agent runs on ("local" for this computer). */
  machineId: string;
  project: Project | undefined;
  /** True when claude runs on this computer for a remote project. */
  here: boolean;
}

export interface ChatServices {
  /** The agents a chat can use, in the picker's order (the first is the default). */
  agents: readonly EngineAgent[];
  /** The readiness of an agent on a machine (the local agent: of its model server); null when nobody tells. */
  useReadiness(agent: AgentKind, machineId: string): Readiness | null;
  /** Asks for a fresh status when the tab's agent or its machine changes (unless one younger than `age` ms is known). */
  refresh(agent: AgentKind, machineId: string, age?: number): void;
  /** The card shown in place of the composer for an agent that is not ready. */
  NotReadyCard: ComponentType<NotReadyCardProps>;
  /** Installs or logs in an agent through a terminal of the project (this computer's project in here mode). */
  runAgentAction(project: Project, agent: AgentKind, action: "install" | "login"): void;
  /** The visible skills, in store order, for the "/" completion. */
  useSkills(): SkillEntry[];
  /** The local server's models for the model menu of the local agent. */
  useLocalModels(): MenuEntry[];
  /**
   * The model a local chat uses among the server's models: `chosen` (its own, or the one
   * picked) while the server lists it, else the default (the stored one when listed).
   */
  useServerModel(chosen: string | undefined, stored: string | undefined): string | undefined;
  /** The brain a chat in the project `projectId` is given; none while agents do not use the brain. */
  brainTarget(projectId: string): BrainTarget | undefined;
  /** What the chats ask of the skills of the project's machine. */
  skills: SkillsHook;
  /** Makes sure the ssh connection to the machine is up; rejects with the failure's text. */
  ensureConnected(remote: Remote): Promise<unknown>;
}

declare module "../../ui/services" {
  interface Services {
    chat: ChatServices;
  }
}
