// The settings dialog's texts and the small rules behind them.
import type { Theme, ThemeSetting } from "../../state/records";

export const FONT_MIN = 10;
export const FONT_MAX = 22;

/** The hint under the theme choice. */
export function themeHint(theme: ThemeSetting, systemTheme: Theme): string {
  if (theme === "system") return `Sigue la apariencia del sistema; ahora mismo, ${systemTheme === "dark" ? "oscura" : "clara"}.`;
  return "Velto usa este tema aunque el sistema cambie.";
}

/** The stepper's two buttons: each usable only while it moves the size toward or within 10 to 22. */
export const fontSteps = (size: number) => ({ smaller: size > FONT_MIN, larger: size < FONT_MAX });

/** The second line of an agent row: the error, else version, account and plan, else the vendor. */
export function agentDetail(
  status: { version: string | null; account: string | null; plan: string | null; error: string | null } | undefined,
  vendor: string,
): string {
  if (status?.error) return status.error;
  const parts = [status?.version ? "v" + status.version : null, status?.account, status?.plan].filter((x): x is string => !!x);
  return parts.length ? parts.join(" · ") : vendor;
}

export const NO_PROJECT_TIP = "Añade un proyecto en este equipo para abrir la terminal";
export const RECHECK = "Volver a comprobar";
export const OLLAMA_NOTE_BEFORE = "Velto se conecta desde este equipo, también para proyectos remotos. Para usar Ollama de otra máquina, ábrelo allí con ";
export const OLLAMA_SERVE = "OLLAMA_HOST=0.0.0.0 ollama serve";
export const TOOLS_TIP = "Puede leer, editar y ejecutar en el proyecto";
export const CHAT_ONLY_TIP = "No admite herramientas: solo conversa, sin ver el proyecto";
