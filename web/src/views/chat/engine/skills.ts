// What the chats ask of the skills of the project's machine: the skills
// section for the agent, slash commands, the skills folders and the import
// after each turn. The skills module answers; the page hands its answers to
// the engine with the rest of the engine's environment.
import type { Remote } from "../../../lib/commands";

/** A slash command that names a skill, with the text to send in its place once installed. */
export interface SkillCommand {
  /** Installs the skill on the chat's machine and answers the text the agent receives. */
  prepare(): Promise<string>;
}

/** What an import after a turn brought: new skills and the rejections not reported before on that machine. */
export interface SkillImport {
  /** Each imported skill's id and its command in the refreshed skill list (when listed). */
  imported: { id: string; command?: string }[];
  /** (name, reason) pairs. */
  rejected: [string, string][];
}

export interface SkillsHook {
  /**
   * The skills section for an agent on that machine, or undefined (waits at most 8000 ms after
   * `connected`, the chat's connection step when it is still running).
   */
  section(cwd: string, remote: Remote | null, connected?: Promise<unknown>): Promise<string | undefined>;
  /** The machine's skills folder once a skill was installed there, or undefined. */
  root(remote: Remote | null): string | undefined;
  /** The folders of the skills installed on that machine, in the order they were installed. */
  folders(remote: Remote | null): string[];
  /** The skill a message names, or null when it is no skill command. */
  command(text: string, cwd: string, remote: Remote | null): SkillCommand | null;
  /** A skill request text shown as the slash command it came from; any other text unchanged. */
  commandFromText(text: string): string;
  /** Imports the skills an agent made on that machine after a turn. */
  importAfterTurn(cwd: string, remote: Remote | null): Promise<SkillImport>;
}
