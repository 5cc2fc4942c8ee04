// How skills are shown and called: the interface's record of a skill, the
// display table of the built-in ones, and the section's texts.
import type { SkillInfo } from "../../lib/commands";

/** A skill as the interface shows and calls it. */
export interface Skill extends SkillInfo {
  /** The slash command, without "/". */
  command: string;
  /** Further commands. */
  aliases: string[];
  /** The display name. */
  name: string;
  /** The request used when the command comes without one. */
  fallback: string;
  needs?: string;
  example?: string;
  credit?: { author: string; license: string };
}

export const DEFAULT_FALLBACK = "lo que hace esta skill, aplicado a este proyecto";

/** The hidden skill that teaches agents to make skills. */
export const CREATOR_ID = "skill-creator";

type Display = Partial<Omit<Skill, keyof SkillInfo>> & { description?: string };

const DISPLAY: Record<string, Display> = {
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

/** A catalog entry made a `Skill`: defaults from its id, replaced by its display row when it has one. */
export function toSkill(info: SkillInfo): Skill {
  const base: Skill = {
    id: info.id,
    description: typeof info.description === "string" ? info.description : "",
    builtin: info.builtin === true,
    hidden: info.hidden === true,
    command: info.id,
    aliases: [],
    name: info.id,
    fallback: DEFAULT_FALLBACK,
  };
  return { ...base, ...(DISPLAY[info.id] ?? {}) };
}

export const T = {
  builtinGroup: "Incluidas",
  ownGroup: "Creadas por agentes",
  noneYet:
    "Todavía no hay ninguna. Pide a cualquier agente «crea una skill para…»; también te lo propondrá cuando vea algo que valga la pena guardar.",
  storeNote: "Velto guarda las skills y las copia a `~/.velto/skills` de cada equipo cuando hacen falta; los agentes las leen de ahí.",
  remove: "Borrar",
  removeLabel: (id: string) => `Borrar la skill ${id}`,
  confirmTitle: "Borrar skill",
  confirmText: (name: string) => `¿Borrar la skill «${name}»? Los agentes dejarán de tenerla; no se puede deshacer.`,
  example: "Ejemplo",
  needs: "Necesita",
  author: "Autor",
  credit: (author: string, license: string) => `${author} · licencia ${license}`,
  newSkill: (command: string) => `Nueva skill disponible: /${command}`,
  rejected: (name: string, reason: string) => `No se pudo guardar la skill «${name}»: ${reason}`,
};
