// The texts of the settings' own section ("Apariencia") and the rule behind its hint.
import type { Theme, ThemeSetting } from "../../state/records";

/** The hint under the theme choice. */
export function themeHint(theme: ThemeSetting, systemTheme: Theme): string {
  if (theme === "system") return `Sigue la apariencia del sistema; ahora mismo, ${systemTheme === "dark" ? "oscura" : "clara"}.`;
  return "Velto usa este tema aunque el sistema cambie.";
}
