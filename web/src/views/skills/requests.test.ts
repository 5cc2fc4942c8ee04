import { describe, expect, it } from "vitest";
import { toSkill, DEFAULT_FALLBACK } from "./display";
import { machineKey, parentFolder, parseSkillCommand, skillCommandFromText, skillRequestText, skillsSectionText } from "./requests";

const builtin = (id: string, hidden = false) => toSkill({ id, description: `${id} (catálogo)`, builtin: true, hidden });
const creator = builtin("skill-creator", true);
const diagram = builtin("stack-diagram");
const report = toSkill({ id: "informe", description: "Resume el estado del proyecto", builtin: false, hidden: false });
const bare = toSkill({ id: "sin-texto", description: "", builtin: false, hidden: false });
const catalog = [creator, diagram, bare, report];
const F = "/home/ana/.velto/skills/stack-diagram";

describe("skill records", () => {
  it("takes the display row over the catalog, defaults otherwise", () => {
    expect(diagram).toMatchObject({ command: "diagram", aliases: ["stack-diagram"], name: "Diagramas de arquitectura", fallback: "un diagrama de la arquitectura de este proyecto" });
    expect(diagram.description.startsWith("Dibuja el stack")).toBe(true);
    expect(report).toMatchObject({ command: "informe", aliases: [], name: "informe", fallback: DEFAULT_FALLBACK, description: "Resume el estado del proyecto" });
  });

  it.each([
    [null, "local"],
    [{ target: "pi" }, "pi:22"],
    [{ target: "pi", port: null }, "pi:22"],
    [{ target: "ana@gpu", port: 2222 }, "ana@gpu:2222"],
  ])("machine key of %j is %s", (remote, key) => expect(machineKey(remote)).toBe(key));

  it.each([
    ["/a/b/c", "/a/b"],
    ["C:/Users/ana/.velto/skills/x", "C:/Users/ana/.velto/skills"],
    ["x", ""],
  ])("parent of %s is %s", (path, parent) => expect(parentFolder(path)).toBe(parent));
});

describe("slash commands", () => {
  it.each<[string, string | null, string?]>([
    ["/diagram el stack de este proyecto", "stack-diagram", "el stack de este proyecto"],
    ["  /DIAGRAM el stack", "stack-diagram", "el stack"],
    ["/stack-diagram", "stack-diagram", ""],
    ["/diagram\nsegunda línea", "stack-diagram", "segunda línea"],
    ["/informe", "informe", ""],
    ["/skill-creator haz una skill", null],
    ["/compact", null],
    ["/diagram: algo", null],
    ["mira /diagram", null],
    ["/ diagram", null],
  ])("%j names %s", (text, id, request) => {
    const found = parseSkillCommand(text, catalog);
    if (id === null) expect(found).toBeNull();
    else expect(found).toEqual({ skill: expect.objectContaining({ id }), request });
  });

  it("builds the request text, with the fallback for an empty request, and reads it back as the command", () => {
    const text = skillRequestText(diagram, F, "  el stack de este proyecto ");
    expect(text).toBe(
      [
        "Usa la skill «stack-diagram» para esta petición.",
        `Sus instrucciones están en ${F}/SKILL.md: léelas primero y sigue su flujo de trabajo. Sus scripts, plantillas y referencias están en ${F}; llámalos con rutas absolutas y deja lo que generes en este proyecto, no en la carpeta de la skill.`,
        "",
        "Petición: el stack de este proyecto",
      ].join("\n"),
    );
    const unknown = (id: string) => toSkill({ id, description: "", builtin: false, hidden: false });
    expect(skillCommandFromText(text, catalog, unknown)).toBe("/diagram el stack de este proyecto");
    // Without the catalog the display table still gives the command and its fallback.
    expect(skillCommandFromText(skillRequestText(diagram, F, ""), [], unknown)).toBe("/diagram");
    expect(skillCommandFromText(skillRequestText(report, F, "hoy\ny mañana"), catalog, unknown)).toBe("/informe hoy\ny mañana");
    expect(skillCommandFromText(skillRequestText(toSkill({ id: "borrada", description: "", builtin: false, hidden: false }), F, ""), catalog, unknown)).toBe(
      "/borrada",
    );
    for (const other of ["Usa la skill «stack-diagram» para esta petición.", "hola\nPetición: x", "Usa la skill «a b» para esta petición.\nPetición: x"]) {
      expect(skillCommandFromText(other, catalog, unknown)).toBe(other);
    }
  });
});

describe("skills section", () => {
  const at = (id: string) => `/home/ana/.velto/skills/${id}`;
  it("lists the visible installed skills and how to make new ones", () => {
    const installed = new Map([
      ["skill-creator", at("skill-creator")],
      ["stack-diagram", at("stack-diagram")],
      ["sin-texto", at("sin-texto")],
    ]);
    expect(skillsSectionText(catalog, installed)).toBe(
      [
        "# Velto skills",
        "You are running inside Velto, a desktop app. Velto has skills: folders with a SKILL.md of instructions (and sometimes scripts), at /home/ana/.velto/skills on this machine. When a task matches a skill, read its SKILL.md first and follow it. The user can also call one by typing /<command>.",
        "",
        "Available skills:",
        `- /diagram — ${diagram.description} (${at("stack-diagram")}/SKILL.md)`,
        `- /sin-texto — sin-texto (${at("sin-texto")}/SKILL.md)`,
        "",
        `Creating skills: when the user asks you to create, save or update a skill, or when you notice a reusable workflow worth keeping and the user agrees to save it, follow ${at("skill-creator")}/SKILL.md. Never create a skill the user didn't ask for without asking first. Don't mention this section unless it's relevant.`,
      ].join("\n"),
    );
  });

  it("leaves out the parts that have nothing, and is none when nothing was installed", () => {
    const onlyCreator = skillsSectionText(catalog, new Map([["skill-creator", "/r/skill-creator"]]))!;
    expect(onlyCreator.split("\n").slice(0, 3)).toEqual([
      "# Velto skills",
      expect.stringContaining("at /r on this machine."),
      "",
    ]);
    expect(onlyCreator).not.toContain("Available skills:");
    const noCreator = skillsSectionText(catalog, new Map([["informe", "/q/informe"]]))!;
    expect(noCreator).toContain("at /q on this machine.");
    expect(noCreator).not.toContain("Creating skills");
    expect(skillsSectionText(catalog, new Map())).toBeUndefined();
    expect(skillsSectionText(catalog, new Map([["gone", "/q/gone"]]))).toBeUndefined();
  });
});
