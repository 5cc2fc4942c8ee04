import { describe, expect, it } from "vitest";
import { machineKey, parseSkillCommand, sectionText, skillCommandFromText, skillRequestText, toSkill } from "./rules";

const catalog = [
  toSkill({ id: "skill-creator", description: "Makes skills", builtin: true, hidden: true }),
  toSkill({ id: "stack-diagram", description: "raw", builtin: true, hidden: false }),
  toSkill({ id: "release-notes", description: "Writes release notes", builtin: false, hidden: false }),
];

describe("skills", () => {
  it("lays the display table over the catalog entry", () => {
    expect(catalog[1]).toMatchObject({ command: "diagram", aliases: ["stack-diagram"], name: "Diagramas de arquitectura", fallback: "un diagrama de la arquitectura de este proyecto" });
    expect(catalog[1].description).toMatch(/^Dibuja el stack/);
    expect(catalog[2]).toMatchObject({ command: "release-notes", aliases: [], name: "release-notes", fallback: "lo que hace esta skill, aplicado a este proyecto" });
  });

  it.each([
    [null, "local"],
    [{ target: "ana@box", port: null }, "ana@box:22"],
    [{ target: "ana@box", port: 2222 }, "ana@box:2222"],
  ])("machine key of %j is %s", (remote, key) => expect(machineKey(remote)).toBe(key));

  it.each([
    ["/diagram el stack", "stack-diagram", "el stack"],
    ["  /DIAGRAM", "stack-diagram", ""],
    ["/stack-diagram\n  todo\nesto", "stack-diagram", "todo\nesto"],
    ["/release-notes v2", "release-notes", "v2"],
    ["/skill-creator algo", null, null],
    ["/compact", null, null],
    ["/diagram:x", null, null],
    ["hola /diagram", null, null],
  ])("parseSkillCommand(%j)", (text, id, request) => {
    const got = parseSkillCommand(text, catalog);
    expect(got ? [got.skill.id, got.request] : [null, null]).toEqual([id, request]);
  });

  it.each([
    ["el stack", "/diagram el stack"],
    ["", "/diagram"],
    ["  ", "/diagram"],
  ])("a request text for %j reads back as %j", (request, shown) => {
    const text = skillRequestText(catalog[1], "/home/ana/.velto/skills/stack-diagram", request);
    expect(text.split("\n")[0]).toBe("Usa la skill «stack-diagram» para esta petición.");
    expect(text).toContain("Sus instrucciones están en /home/ana/.velto/skills/stack-diagram/SKILL.md: léelas primero");
    expect(skillCommandFromText(text, catalog)).toBe(shown);
  });

  it.each([
    ["Usa la skill «gone» para esta petición.\n\nPetición: algo", "/gone algo"],
    ["Usa la skill «gone» para esta petición.\nsin petición", "Usa la skill «gone» para esta petición.\nsin petición"],
    ["hola", "hola"],
  ])("skillCommandFromText(%j) is %j", (text, shown) => expect(skillCommandFromText(text, catalog)).toBe(shown));

  it("writes the skills section from what was installed", () => {
    const installed = new Map([
      ["skill-creator", "/h/.velto/skills/skill-creator"],
      ["stack-diagram", "/h/.velto/skills/stack-diagram"],
    ]);
    const text = sectionText(catalog, installed)!;
    expect(text.split("\n").slice(0, 1)).toEqual(["# Velto skills"]);
    expect(text).toContain("at /h/.velto/skills on this machine.");
    expect(text).toContain("Available skills:\n- /diagram — Dibuja el stack");
    expect(text).toContain("(/h/.velto/skills/stack-diagram/SKILL.md)");
    expect(text).not.toContain("release-notes");
    expect(text).toMatch(/follow \/h\/\.velto\/skills\/skill-creator\/SKILL\.md\. Never create/);
    expect(sectionText(catalog, new Map())).toBeUndefined();
    expect(sectionText(catalog, new Map([["skill-creator", "/r/skill-creator"]]))).not.toContain("Available skills");
  });
});
