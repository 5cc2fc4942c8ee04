import { describe, expect, it } from "vitest";
import type { Change, Note } from "../../lib/commands";
import {
  absoluteFolder, backlinks, frontValue, inScope, isUnresolved, linkCreation, newestFirst, obsidianUrl, resolveNoteLink,
  rowPlace, safeHref, scopeFolder, scopeFolders, shownPart, sizeText, splitFrontMatter, undoable, wikiMatches,
} from "./notes";

const note = (path: string, extra: Partial<Note> = {}): Note => ({
  path, title: path.replace(/^.*\//, "").replace(/\.md$/, ""), project: null, tags: [], byAi: false, links: [], unresolved: [], modified: 0, ...extra,
});

describe("scopes", () => {
  it.each([
    ["Global/a.md", "all", true],
    ["Proyectos/web/a.md", "global", false],
    ["Proyectos/a.md", "global", false],
    ["Otra/a.md", "global", true],
    ["Proyectos/web/sub/a.md", { folder: "web" }, true],
    ["Proyectos/web2/a.md", { folder: "web" }, false],
    ["Global/a.md", { folder: "web" }, false],
  ] as const)("inScope(%j, %j) is %j", (path, scope, kept) => {
    expect(inScope(path, scope)).toBe(kept);
  });

  it("puts new notes in Global or the project's folder, and lists every folder once, sorted", () => {
    expect(scopeFolder("all")).toBe("Global");
    expect(scopeFolder({ folder: "web" })).toBe("Proyectos/web");
    expect(scopeFolders(["web", undefined, "Api"], [note("x", { project: "web" }), note("y", { project: "ábaco" })])).toEqual(["ábaco", "Api", "web"]);
  });

  it("orders the list newest first, equal times in path order, and names each row's place", () => {
    const list = [note("a.md", { modified: 5 }), note("Global/b.md", { modified: 9 }), note("Global/c.md", { modified: 5 })];
    expect(newestFirst(list).map((n) => n.path)).toEqual(["Global/b.md", "a.md", "Global/c.md"]);
    expect([rowPlace(list[0]), rowPlace(list[1]), rowPlace(note("Proyectos/web/x.md", { project: "web" }))]).toEqual(["/", "Global", "web"]);
  });
});

describe("resolveNoteLink follows the core", () => {
  const paths = ["Global/Pago.md", "Proyectos/a/Pago.md", "Proyectos/a/sub/Pago.md", "Raiz.md", "x/a/pago.md", "a/pago.md"];
  it.each([
    ["pago", "Proyectos/a/Idea.md", "Proyectos/a/Pago.md"],
    ["pago", "Global/Otra.md", "Global/Pago.md"],
    ["pago", "Raiz.md", "a/pago.md"], // shorter path before the longer global ones
    [" Pago.md.md ", "Global/Otra.md", "Global/Pago.md"],
    ["a/pago", "Raiz.md", "a/pago.md"], // the exact path wins over earlier paths that end with it
    ["global/pago.md", "Raiz.md", "Global/Pago.md"],
    ["sub/pago", "Raiz.md", "Proyectos/a/sub/Pago.md"],
    ["nada", "Raiz.md", null],
    ["", "Raiz.md", null],
  ])("[[%s]] from %s is %j", (target, from, path) => {
    expect(resolveNoteLink(target, from, paths)).toBe(path);
  });

  it("without an exact path takes the first path ending with it", () => {
    expect(resolveNoteLink("a/pago", "Raiz.md", ["Proyectos/a/Pago.md", "x/a/pago.md"])).toBe("Proyectos/a/Pago.md");
  });

  it("creates missing notes in the referring folder and marks missing targets letter case ignored", () => {
    expect(linkCreation("Ideas/Plan", "Proyectos/web/notas.md")).toEqual({ title: "Plan", folder: "Proyectos/web" });
    expect(linkCreation("plan", "Raiz.md")).toEqual({ title: "plan", folder: "Global" });
    expect(isUnresolved("Plan", ["plan"])).toBe(true);
    expect(isUnresolved("plan", ["PLAN"])).toBe(true);
    expect(isUnresolved("otro", ["plan"])).toBe(false);
  });
});

describe("front matter for display", () => {
  it.each([
    ["---\nautor: ia\norigen: 'Claude, 2025-01-05'\n---\ncuerpo", "autor: ia\norigen: 'Claude, 2025-01-05'\n", "cuerpo", "Claude, 2025-01-05"],
    ["---\r\nOrigen: \"x\"\r\n---  \r\nb", "Origen: \"x\"\r\n", "b", "x"],
    ["---\norigen: y\n---", "origen: y\n", "", "y"],
    ["---\nsin cierre\n", null, "---\nsin cierre\n", null],
    ["texto\n---\n", null, "texto\n---\n", null],
  ])("%j", (text, front, body, origen) => {
    const split = splitFrontMatter(text);
    expect(split).toEqual({ front, body });
    expect(frontValue(split.front, "origen")).toBe(origen);
  });
});

describe("wiki links in rendered text", () => {
  it.each([
    ["ver [[Plan]] ya", [{ start: 4, end: 12, target: "Plan", label: "Plan" }]],
    ["[[Plan|el plan]]", [{ start: 0, end: 16, target: "Plan", label: "el plan" }]],
    ["![[Plan]]", [{ start: 0, end: 9, target: "Plan", label: "Plan" }]],
    ["[[Plan#Fase 2]]", [{ start: 0, end: 15, target: "Plan", label: "Plan#Fase 2" }]],
    ["[[#Sección]] y [[ ]]", []],
    ["[[a]b]] [[c\nd]]", []],
  ])("%j", (text, found) => {
    expect(wikiMatches(text)).toEqual(found);
  });
});

describe("addresses", () => {
  it.each([
    ["https://x.org", "https://x.org"],
    ["HTTP://x.org", "HTTP://x.org"],
    ["mailto:a@b.c", "mailto:a@b.c"],
    ["notas/plan.md", "notas/plan.md"],
    ["javascript:alert(1)", ""],
    ["JavaScript:alert(1)", ""],
    ["data:text/html,x", ""],
    ["file:///etc/passwd", ""],
    ["obsidian://open", ""],
  ])("safeHref(%j) is %j", (url, kept) => {
    expect(safeHref(url)).toBe(kept);
  });

  it("opens the vault in Obsidian by its absolute path, encoded as a URI component", () => {
    expect(absoluteFolder("~/Velto Dezivaz", "/home/ana")).toBe("/home/ana/Velto Dezivaz");
    expect(absoluteFolder("/srv/n", "/home/ana")).toBe("/srv/n");
    expect(obsidianUrl("/home/ana/Velto Dezivaz (1)")).toBe("obsidian://open?path=%2Fhome%2Fana%2FVelto%20Dezivaz%20(1)");
  });
});

describe("links and undo", () => {
  it("lists the other notes that link here", () => {
    const notes = [note("a.md", { links: ["b.md"] }), note("b.md", { links: ["b.md"] }), note("c.md", { links: ["b.md", "a.md"] })];
    expect(backlinks("b.md", notes).map((n) => n.path)).toEqual(["a.md", "c.md"]);
  });

  it("offers undo only on the newest change of each note", () => {
    const c = (id: string, path: string, created: number): Change => ({ id, path, before: null, after: "", reason: "", origin: "Claude, 2025-01-05", created });
    const changes = [c("3", "a.md", 30), c("2", "b.md", 20), c("1", "a.md", 10)];
    expect(changes.map((x) => undoable(x, changes))).toEqual([true, true, false]);
  });
});

describe("a note too large to show whole", () => {
  it.each<[number, string]>([
    [300, "1 KB"],
    [450 * 1024, "450 KB"],
    [512 * 1024, "512 KB"],
    [1024 * 1024, "1,0 MB"],
    [20 * 1024 * 1024 + 300 * 1024, "20,3 MB"],
  ])("names %i bytes %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));

  it("shows its start up to the last line end", () => {
    expect(shownPart("uno\ndos\ntr")).toBe("uno\ndos\n");
    expect(shownPart("una sola línea cortada")).toBe("una sola línea cortada");
  });
});
