import { describe, expect, it } from "vitest";
import type { ImportResult, Remote } from "../../lib/commands";
import { createSkills, type SkillsDeps } from "./store";

const flush = () => new Promise((r) => setTimeout(r, 0));
const infos = [
  { id: "skill-creator", description: "", builtin: true, hidden: true },
  { id: "stack-diagram", description: "", builtin: true, hidden: false },
];

class Fake implements SkillsDeps {
  installs: { id: string; remote: Remote | null }[] = [];
  failing = new Set<string>();
  imports: ImportResult[] = [];
  importCalls = 0;
  gate: Promise<void> = Promise.resolve();
  catalog = async () => infos;
  async install(_cwd: string, id: string, remote: Remote | null) {
    this.installs.push({ id, remote });
    await this.gate;
    if (this.failing.has(id)) throw `no se pudo instalar ${id}`;
    return `${remote ? "/home/ana" : "/root"}/.velto/skills/${id}`;
  }
  async importFrom() {
    this.importCalls++;
    return this.imports.shift() ?? { imported: [], rejected: [] };
  }
  remove = async () => null;
  wait = () => new Promise<void>(() => {});
}

const box = { target: "ana@box", port: null };

describe("skill installs", () => {
  it("shares one install per skill and machine between concurrent chats", async () => {
    const f = new Fake();
    const s = createSkills(f);
    const [a, b] = await Promise.all([s.installAllSkills("/p", box), s.installAllSkills("/q", box), s.installAllSkills("/p", null)]);
    expect(a).toBe(b);
    expect(f.installs.map((i) => `${i.id}@${i.remote ? "box" : "local"}`).sort()).toEqual([
      "skill-creator@box", "skill-creator@local", "stack-diagram@box", "stack-diagram@local",
    ]);
    expect(s.installedSkillFolders(box)).toEqual(["/home/ana/.velto/skills/skill-creator", "/home/ana/.velto/skills/stack-diagram"]);
    expect(s.skillsRoot(box)).toBe("/home/ana/.velto/skills");
    expect(await s.skillsSection("/p", box)).toContain("- /diagram —");
    expect(f.installs).toHaveLength(4);
  });

  it("keeps no result with a failed install, so the next chat tries again", async () => {
    const f = new Fake();
    f.failing.add("stack-diagram");
    const s = createSkills(f);
    const first = await s.installAllSkills("/p", box);
    expect([...first.keys()]).toEqual(["skill-creator"]);
    f.failing.clear();
    const second = await s.installAllSkills("/p", box);
    expect([...second.keys()]).toEqual(["skill-creator", "stack-diagram"]);
    expect(f.installs.map((i) => i.id)).toEqual(["skill-creator", "stack-diagram", "stack-diagram"]);
    await expect(s.installSkill("stack-diagram", "/p", box)).resolves.toBe("/home/ana/.velto/skills/stack-diagram");
  });

  it("gives up on the section after its time limit while the installs go on", async () => {
    const f = new Fake();
    let release!: () => void;
    f.gate = new Promise((ok) => (release = ok));
    let fire!: () => void;
    f.wait = () => new Promise<void>((ok) => (fire = ok));
    const s = createSkills(f);
    const section = s.skillsSection("/p", null);
    await flush();
    fire();
    expect(await section).toBeUndefined();
    release();
    await flush();
    await flush();
    expect(s.installedSkillFolders(null)).toHaveLength(2);
  });
});

describe("imports after a turn", () => {
  it("runs one import per machine at a time and reports each rejection once", async () => {
    const f = new Fake();
    f.imports = [
      { imported: ["release-notes"], rejected: [["mala", "sin SKILL.md"]] },
      { imported: [], rejected: [["mala", "sin SKILL.md"], ["otra", "nombre no válido"]] },
    ];
    const s = createSkills(f);
    const one = s.importSkills("/p", box);
    const two = s.importSkills("/p", box);
    expect(f.importCalls).toBe(0);
    expect(await one).toEqual({ imported: [{ id: "release-notes", command: undefined }], rejected: [["mala", "sin SKILL.md"]] });
    expect(await two).toEqual({ imported: [], rejected: [["otra", "nombre no válido"]] });
    expect(f.importCalls).toBe(2);
  });
});
