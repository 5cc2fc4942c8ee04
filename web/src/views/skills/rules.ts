// Skills as the interface shows them: the display table of the built-in
// skills, slash commands in a message, the request text an agent receives in
// place of one, and that text shown back as the command it came from.
import type { Remote, SkillInfo } from "../../lib/commands";

/** The interface's record of a skill. */
export interface Skill extends SkillInfo {
  command: string;
  aliases: string[];
  name: string;
  fallback: string;
  needs?: string;
  example?: string;
  credit?: { author: string; license: string };
}

export const DEFAULT_FALLBACK = "lo que hace esta skill, aplicado a este proyecto";
export const SKILL_CREATOR = "skill-creator";

type Display = Partial<Omit<Skill, keyof SkillInfo>> & { description?: string };

/** The display fields of the built-in skills that have them. */
export const DISPLAY: Record<string, Display> = {
  "stack-diagram": {
    command: "diagram",
    aliases: ["stack-diagram"],
    name: "Diagramas de arquitectura",
    description:
      "Dibuja el stack o la arquitectura como un diagrama de nube: logos reales, grupos y flechas limpias. Entrega HTML, PNG o un componente React.",
    needs: "Python 3 y conexión a internet en el equipo del proyecto",
    example: "/diagram el stack de este proyecto",
    fallback: "un diagrama de la arquitectura de este proyecto",
    credit: { author: "The Velto authors", license: "MIT" },
  },
};

/** A catalog entry made a skill: the defaults, then the display table's fields. */
export function toSkill(info: SkillInfo): Skill {
  return { ...info, command: info.id, aliases: [], name: info.id, fallback: DEFAULT_FALLBACK, ...(DISPLAY[info.id] ?? {}) };
}

/** "{target}:{port}" (22 without a port) for a remote machine, "local" for this computer. */
export const machineKey = (remote: Remote | null | undefined) => (remote ? `${remote.target}:${remote.port || 22}` : "local");

const COMMAND = /^\s*\/([A-Za-z0-9_-]+)(?:\s+([\s\S]*))?$/;

/** The visible skill a slash command names, and its request; null for any other text. */
export function parseSkillCommand(text: string, skills: readonly Skill[]): { skill: Skill; request: string } | null {
  const m = COMMAND.exec(text);
  if (!m) return null;
  const word = m[1].toLowerCase();
  const skill = skills.find((s) => !s.hidden && (s.command === word || s.aliases.includes(word)));
  return skill ? { skill, request: m[2] ?? "" } : null;
}

/** What the agent receives for a slash command of `skill`, installed in `folder`. */
export function skillRequestText(skill: Skill, folder: string, request: string): string {
  const asked = request.trim() || skill.fallback;
  return [
    `Usa la skill «${skill.id}» para esta petición.`,
    `Sus instrucciones están en ${folder}/SKILL.md: léelas primero y sigue su flujo de trabajo. Sus scripts, plantillas y referencias están en ${folder}; llámalos con rutas absolutas y deja lo que generes en este proyecto, no en la carpeta de la skill.`,
    "",
    `Petición: ${asked}`,
  ].join("\n");
}

const REQUEST_HEAD = /^Usa la skill «([A-Za-z0-9_-]+)» para esta petición\.$/;

/** A whole skill request text shown as the slash command it came from; any other text unchanged. */
export function skillCommandFromText(text: string, skills: readonly Skill[]): string {
  const lines = text.split("\n");
  const head = REQUEST_HEAD.exec(lines[0] ?? "");
  if (!head) return text;
  const at = lines.findIndex((l, i) => i > 0 && l.startsWith("Petición: "));
  if (at < 0) return text;
  const id = head[1];
  const skill = skills.find((s) => s.id === id) ?? toSkill({ id, description: "", builtin: false, hidden: false });
  const request = [lines[at].slice("Petición: ".length), ...lines.slice(at + 1)].join("\n").trim();
  return request === skill.fallback ? `/${skill.command}` : `/${skill.command} ${request}`;
}

/** A folder without its last path component. */
export const parentFolder = (folder: string) => folder.slice(0, Math.max(0, folder.lastIndexOf("/")));

/** The skills section that tells an agent which skills it has, or undefined when there are none. */
export function sectionText(skills: readonly Skill[], installed: ReadonlyMap<string, string>): string | undefined {
  const visible = skills.filter((s) => !s.hidden && installed.has(s.id));
  const creator = installed.get(SKILL_CREATOR);
  if (!visible.length && !creator) return undefined;
  const root = parentFolder(creator ?? installed.get(visible[0].id)!);
  const lines = [
    "# Velto skills",
    `You are running inside Velto, a desktop app. Velto has skills: folders with a SKILL.md of instructions (and sometimes scripts), at ${root} on this machine. When a task matches a skill, read its SKILL.md first and follow it. The user can also call one by typing /<command>.`,
  ];
  if (visible.length) {
    lines.push("", "Available skills:");
    for (const s of visible) lines.push(`- /${s.command} — ${s.description || s.name} (${installed.get(s.id)}/SKILL.md)`);
  }
  if (creator) {
    lines.push(
      "",
      `Creating skills: when the user asks you to create, save or update a skill, or when you notice a reusable workflow worth keeping and the user agrees to save it, follow ${creator}/SKILL.md. Never create a skill the user didn't ask for without asking first. Don't mention this section unless it's relevant.`,
    );
  }
  return lines.join("\n");
}
