// The texts of the readiness sections of the settings ("Agentes", "Modelos
// locales") and of the not-ready card, and the small rule behind an agent row.
import { failureLine } from "../../lib/failures";

/** Names as a sentence lists them: "A", "A y B", "A, B y C". */
export function listOfNames(names: readonly string[]): string {
  if (names.length <= 1) return names.join("");
  return names.slice(0, -1).join(", ") + " y " + names[names.length - 1];
}

/** The "Agentes" section's description, naming the agents that run as programs. */
export const agentsSectionDescription = (titles: readonly string[]): string =>
  `${listOfNames(titles)} en cada equipo: instalación y sesión.`;

/** The second line of an agent row: the error, else version, account and plan, else the vendor. */
export function agentDetail(
  status: { version: string | null; account: string | null; plan: string | null; error: string | null } | undefined,
  vendor: string,
  machine?: string,
): string {
  if (status?.error) return failureLine(status.error, { machine });
  const parts = [status?.version ? "v" + status.version : null, status?.account, status?.plan].filter((x): x is string => !!x);
  return parts.length ? parts.join(" · ") : vendor;
}

export const NO_PROJECT_TIP = "Añade un proyecto en este equipo para abrir la terminal";
export const RECHECK = "Volver a comprobar";
export const CHECKING = "Comprobando…";
export const OLLAMA_NOTE_BEFORE = "Velto se conecta desde este equipo, también para proyectos remotos. Para usar Ollama de otra máquina, ábrelo allí con ";
export const OLLAMA_SERVE = "OLLAMA_HOST=0.0.0.0 ollama serve";
export const TOOLS_TIP = "Puede leer, editar y ejecutar en el proyecto";
export const CHAT_ONLY_TIP = "No admite herramientas: solo conversa, sin ver el proyecto";
