// What the chat engine gets from the rest of the page, set when the page
// installs the engine (`installChatEngine`, from the services record): the
// connection step for remote machines, the skills of each machine and the
// one listener told of every change of a chat state. Until then, and after,
// remote chats connect through the page's shared step and every skills
// question answers nothing. Tests set their own.
import type { Remote } from "../../../lib/commands";
import { ensureConnected } from "../../../lib/connection";
import type { SkillsHook } from "./skills";
import type { ChatState } from "./types";

type ChatChangeListener = (key: string, next: ChatState, previous: ChatState) => void;

export interface ChatEnvironment {
  /** Makes sure the ssh connection to the machine is up; rejects with the failure's text. */
  ensureConnected(remote: Remote): Promise<unknown>;
  skills: SkillsHook;
  /** Told of every change of a chat state. */
  onChange: ChatChangeListener | null;
}

const noSkills: SkillsHook = {
  section: async () => undefined,
  root: () => undefined,
  folders: () => [],
  command: () => null,
  commandFromText: (text) => text,
  importAfterTurn: async () => ({ imported: [], rejected: [] }),
};

const defaults: ChatEnvironment = { ensureConnected, skills: noSkills, onChange: null };
let current = defaults;

/** Replaces some of the pieces; null puts every piece back to its default. */
export function setChatEnvironment(env: Partial<ChatEnvironment> | null): void {
  current = env ? { ...current, ...env } : defaults;
}

export function chatEnvironment(): ChatEnvironment {
  return current;
}

export function skillsHook(): SkillsHook {
  return current.skills;
}
