import { describe, expect, it } from "vitest";
import type { Project, Settings } from "../../state/records";
import { brainSettings, brainTarget, projectBrainFolder } from "./target";
import { cutCodeUnits, newNotePath, noteFileName } from "./names";

const project = (id: string, name: string, brainFolder?: string): Project => ({
  id, name, path: "/p/" + id, machineId: "local", color: "#e06c75", ...(brainFolder === undefined ? {} : { brainFolder }),
});

/** A workspace slice whose folder assignments are recorded like the store records them. */
function state(projects: Project[], brain?: Settings["brain"]) {
  const s = {
    projects,
    settings: { brain } as Settings,
    saved: [] as [string, string][],
    setProjectBrainFolder(id: string, folder: string) {
      s.saved.push([id, folder]);
      s.projects = s.projects.map((p) => (p.id === id ? { ...p, brainFolder: folder } : p));
    },
  };
  return s;
}

describe("noteFileName", () => {
  it.each([
    ["a/b:c", "Nota", "a b c"],
    ["  Plan   de\tviaje ", "Nota", "Plan de viaje"],
    ['/\\:*?"<>|#^[]', "Nota", "Nota"],
    ["*", "Proyecto", "Proyecto"],
    ["...oculto", "Nota", "oculto"],
    [". . x", "Nota", ". x"],
    ["", "Nota", "Nota"],
    ["x".repeat(130), "Nota", "x".repeat(120)],
    // A cut that would split a surrogate pair keeps the pair out whole.
    ["x".repeat(119) + "\u{1F600}y", "Nota", "x".repeat(119)],
    ["x".repeat(118) + "\u{1F600}y", "Nota", "x".repeat(118) + "\u{1F600}"],
  ])("noteFileName(%j, %j) is %j", (title, fallback, name) => {
    expect(noteFileName(title, fallback)).toBe(name);
  });

  it("cutCodeUnits leaves short texts alone", () => {
    expect(cutCodeUnits("\u{1F600}", 1)).toBe("");
    expect(cutCodeUnits("ab", 5)).toBe("ab");
  });
});

describe("newNotePath", () => {
  it.each([
    ["Nota nueva", "Global", [], "Global/Nota nueva.md"],
    ["Nota nueva", "Global", ["Global/Nota nueva.md"], "Global/Nota nueva 2.md"],
    ["Nota nueva", "Global", ["Global/nota nueva.md", "Global/NOTA NUEVA 2.md"], "Global/Nota nueva 3.md"],
    ["Plan", "Proyectos/web", ["Global/Plan.md"], "Proyectos/web/Plan.md"],
    ["??", "Global", [], "Global/Nota.md"],
  ])("newNotePath(%j, %j, %j) is %j", (title, folder, taken, path) => {
    expect(newNotePath(title, folder, taken)).toBe(path);
  });
});

describe("brainSettings", () => {
  it.each([
    [undefined, { enabled: true, vault: "~/Velto Dezivaz" }],
    [{}, { enabled: true, vault: "~/Velto Dezivaz" }],
    [{ vault: "   " }, { enabled: true, vault: "~/Velto Dezivaz" }],
    [{ vault: "  /srv/notas " }, { enabled: true, vault: "/srv/notas" }],
    [{ enabled: false, vault: "x" }, { enabled: false, vault: "x" }],
    [{ enabled: true }, { enabled: true, vault: "~/Velto Dezivaz" }],
  ])("brainSettings(%j) is %j", (brain, effective) => {
    expect(brainSettings({ brain: brain as Settings["brain"] })).toEqual(effective);
  });
});

describe("projectBrainFolder", () => {
  it("keeps a stored folder and saves nothing", () => {
    const s = state([project("a", "web", "Tienda")]);
    expect(projectBrainFolder(s, s.projects[0])).toBe("Tienda");
    expect(s.saved).toEqual([]);
  });

  it("numbers folders past the other projects' ones, letter case ignored, and saves the choice", () => {
    const s = state([project("a", "web"), project("b", "Web"), project("c", "WEB", "web 2")]);
    expect(projectBrainFolder(s, s.projects[0])).toBe("web");
    expect(projectBrainFolder(s, s.projects[1])).toBe("Web 3");
    expect(s.saved).toEqual([["a", "web"], ["b", "Web 3"]]);
    // Asking again reads the saved folder.
    expect(projectBrainFolder(s, s.projects[1])).toBe("Web 3");
    expect(s.saved).toHaveLength(2);
  });

  it("gives a project named * the folder Proyecto", () => {
    const s = state([project("a", "*")]);
    expect(projectBrainFolder(s, s.projects[0])).toBe("Proyecto");
  });

  it.each(["", "a/b", "a\\b", ".oculta", ".."])("does not use the stored folder %j and assigns a fresh one", (stored) => {
    const s = state([project("a", "web", stored), project("b", "otro", "web")]);
    expect(projectBrainFolder(s, s.projects[0])).toBe("web 2");
    expect(s.saved).toEqual([["a", "web 2"]]);
  });
});

describe("brainTarget", () => {
  it("is none while agents do not use the brain", () => {
    const s = state([project("a", "web")], { enabled: false });
    expect(brainTarget(s, "a")).toBeUndefined();
    expect(s.saved).toEqual([]);
  });

  it("carries the effective vault, and the project's folder when the id names a project", () => {
    const s = state([project("a", "web")], { vault: " ~/notas " });
    expect(brainTarget(s, "")).toEqual({ vault: "~/notas" });
    expect(brainTarget(s, "gone")).toEqual({ vault: "~/notas" });
    expect(brainTarget(s, "a")).toEqual({ vault: "~/notas", project: "web" });
    expect(s.saved).toEqual([["a", "web"]]);
  });
});
