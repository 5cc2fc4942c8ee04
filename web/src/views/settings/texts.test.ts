import { describe, expect, it } from "vitest";
import { themeHint } from "./texts";

describe("settings texts", () => {
  it.each([
    ["system", "dark", "Sigue la apariencia del sistema; ahora mismo, oscura."],
    ["system", "light", "Sigue la apariencia del sistema; ahora mismo, clara."],
    ["light", "dark", "Velto usa este tema aunque el sistema cambie."],
    ["dark", "light", "Velto usa este tema aunque el sistema cambie."],
  ] as const)("theme %s with the system %s: %s", (theme, system, hint) => expect(themeHint(theme, system)).toBe(hint));
});
