// Places where other parts of the interface plug into the chat tab: agent
// readiness (status lines, not-ready cards, install and log-in), the skills
// of the "/" completion, the local models and the brain folder of a project.
// Each has a plain default so the tab works on its own; the owners replace
// them at start-up with `provideChatSlots`.
import type { ComponentType } from "react";
import type { AgentKind, Project } from "../../state/records";
import type { SkillEntry } from "./display";
import type { MenuEntry } from "./texts";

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

export interface ChatSlots {
  /** The readiness of an agent on a machine (the local agent: of its model server); null when nobody tells. */
  useReadiness(agent: AgentKind, machineId: string): Readiness | null;
  /** Asks for a fresh status when the tab's agent or its machine changes. */
  refresh(agent: AgentKind, machineId: string): void;
  /** The card shown in place of the composer for an agent that is not ready. */
  NotReadyCard: ComponentType<NotReadyCardProps> | null;
  /** Installs or logs in an agent through a terminal of the project (this computer's project in here mode). */
  runAgentAction(project: Project, agent: AgentKind, action: "install" | "login"): void;
  /** The visible skills, in store order, for the "/" completion. */
  useSkills(): SkillEntry[];
  /** The local server's models for the model menu of the local agent. */
  useLocalModels(): MenuEntry[];
  /** The model a new local chat starts with, among the server's models: the stored default when listed. */
  useDefaultLocalModel(stored: string | undefined): string | undefined;
  /** The project's folder name in the brain. */
  brainFolder(project: Project): string;
}

export const chatSlots: ChatSlots = {
  useReadiness: () => null,
  refresh: () => {},
  NotReadyCard: null,
  runAgentAction: () => {},
  useSkills: () => NO_SKILLS,
  useLocalModels: () => NO_MODELS,
  useDefaultLocalModel: (stored) => stored,
  brainFolder: (project) => project.brainFolder ?? project.name,
};

const NO_SKILLS: SkillEntry[] = [];
const NO_MODELS: MenuEntry[] = [];

/** Replaces some of the defaults; call before the first chat tab is drawn. */
export function provideChatSlots(slots: Partial<ChatSlots>): void {
  Object.assign(chatSlots, slots);
}

