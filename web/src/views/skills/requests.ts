// The rules of skills as pure functions: the machine key, slash commands and
// the request text they turn into, that text read back as the command, and
// the section that tells an agent which skills it has.
import type { Remote } from "../../lib/commands";
import { CREATOR_ID, type Skill } from "./display";

/** "{target}:{port}" for a remote machine (22 without a port), "local" for this computer. */
export function machineKey(remote: Remote | null | undefined): string {
  if (!remote) return "local";
  return `${remote.target}:${remote.port ? remote.port : 22}`;
}

/** The folder without its last component (the text after the last "/" and that "/"). */
export function parentFolder(path: string): string {
  const at = path.lastIndexOf("/");
  return at < 0 ? "" : path.slice(0, at);
}

export const visibleSkills = (skills: readonly Skill[]): Skill[] => skills.filter((s) => !s.hidden);

const COMMAND_FORM = /^\s*\/([\p{L}\p{N}_-]+)(?:$|\s([\s\S]*)$)/u;

/** The visible skill a slash command names and its request, or null (the message then goes as typed). */
export function parseSkillCommand(text: string, skills: readonly Skill[]): { skill: Skill; request: string } | null {
  const m = COMMAND_FORM.exec(text);
  if (!m) return null;
  const command = m[1].toLowerCase();
  const skill = visibleSkills(skills).find((s) => s.command === command || s.aliases.includes(command));
  return skill ? { skill, request: m[2] ?? "" } : null;
}

/** True when the text has the slash-command form, whatever it names. */
export const looksLikeCommand = (text: string): boolean => COMMAND_FORM.test(text);

/** What the agent receives in place of a slash command, once the skill is installed in `folder`. */
export function skillRequestText(skill: Skill, folder: string, request: string): string {
  const asked = request.trim() || skill.fallback;
  return [
    `Usa la skill «${skill.id}» para esta petición.`,
    `Sus instrucciones están en ${folder}/SKILL.md: léelas primero y sigue su flujo de trabajo. Sus scripts, plantillas y referencias están en ${folder}; llámalos con rutas absolutas y deja lo que generes en este proyecto, no en la carpeta de la skill.`,
    "",
    `Petición: ${asked}`,
  ].join("\n");
}

const REQUEST_HEAD = /^Usa la skill «([\p{L}\p{N}_-]+)» para esta petición\.$/u;
const REQUEST_LINE = "Petición: ";

/** A skill request text shown as the slash command it came from; any other text unchanged. */
export function skillCommandFromText(text: string, skills: readonly Skill[], fallbackSkill: (id: string) => Skill): string {
  const lines = text.split("\n");
  const head = REQUEST_HEAD.exec(lines[0]);
  if (!head) return text;
  const at = lines.findIndex((l, i) => i > 0 && l.startsWith(REQUEST_LINE));
  if (at < 0) return text;
  const id = head[1];
  const skill = skills.find((s) => s.id === id) ?? fallbackSkill(id);
  const request = [lines[at].slice(REQUEST_LINE.length), ...lines.slice(at + 1)].join("\n").trim();
  return request === skill.fallback ? `/${skill.command}` : `/${skill.command} ${request}`;
}

/** The skills section for an agent: the visible skills that were installed, and how to make new ones. */
export function skillsSectionText(skills: readonly Skill[], installed: ReadonlyMap<string, string>): string | undefined {
  const listed = visibleSkills(skills).filter((s) => installed.has(s.id));
  const creator = installed.get(CREATOR_ID);
  if (!listed.length && creator === undefined) return undefined;
  const root = parentFolder(creator ?? installed.get(listed[0].id)!);
  const lines = [
    "# Velto skills",
    `You are running inside Velto, a desktop app. Velto has skills: folders with a SKILL.md of instructions (and sometimes scripts), at ${root} on this machine. When a task matches a skill, read its SKILL.md first and follow it. The user can also call one by typing /<command>.`,
  ];
  if (listed.length) {
    lines.push("", "Available skills:");
    for (const s of listed) lines.push(`- /${s.command} — ${s.description || s.name} (${installed.get(s.id)}/SKILL.md)`);
  }
  if (creator !== undefined) {
    lines.push(
      "",
      `Creating skills: when the user asks you to create, save or update a skill, or when you notice a reusable workflow worth keeping and the user agrees to save it, follow ${creator}/SKILL.md. Never create a skill the user didn't ask for without asking first. Don't mention this section unless it's relevant.`,
    );
  }
  return lines.join("\n");
}
