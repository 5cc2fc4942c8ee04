import { afterEach, describe, expect, it, vi } from "vitest";
import type { ImportResult, Remote, SkillInfo } from "../../lib/commands";
import { Skills, type SkillsCore } from "./skills";

// A core whose every call waits until the test settles it.
interface Pending<T> {
  args: unknown[];
  ok(value: T): void;
  fail(text: string): void;
}

function fakeCore() {
  const calls = { catalog: [] as Pending<SkillInfo[]>[], install: [] as Pending<string>[], importSkills: [] as Pending<ImportResult>[], remove: [] as Pending<null>[] };
  const make =
    <K extends keyof typeof calls>(kind: K) =>
    (...args: unknown[]) =>
      new Promise((ok, fail) => (calls[kind] as Pending<unknown>[]).push({ args, ok, fail }));
  const core = { catalog: make("catalog"), install: make("install"), importSkills: make("importSkills"), remove: make("remove") } as unknown as SkillsCore;
  return { core, calls };
}

const info = (id: string, builtin = false, hidden = false): SkillInfo => ({ id, description: "", builtin, hidden });
const CATALOG = [info("skill-creator", true, true), info("stack-diagram", true), info("informe")];
const PI: Remote = { target: "pi", port: 2222 };
const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};
const home = (id: string, machine = "/home/ana") => `${machine}/.velto/skills/${id}`;

afterEach(() => {
  vi.useRealTimers();
});

describe("installations", () => {
  it("two chats at once on one machine install each skill once; another machine installs its own", async () => {
    const { core, calls } = fakeCore();
    const s = new Skills(core, { parallel: 2 });
    const a = s.installAllSkills("/p", null);
    const b = s.installAllSkills("/q", null);
    const c = s.installAllSkills("/r", PI);
    await flush();
    expect(calls.catalog).toHaveLength(1);
    calls.catalog[0].ok(CATALOG);
    await flush();
    // Two at a time per machine, in store order.
    expect(calls.install.map((c) => [c.args[1], c.args[2]])).toEqual([
      ["skill-creator", null],
      ["stack-diagram", null],
      ["skill-creator", PI],
      ["stack-diagram", PI],
    ]);
    calls.install[1].ok(home("stack-diagram"));
    calls.install[0].ok(home("skill-creator"));
    await flush();
    expect(calls.install[4].args.slice(1)).toEqual(["informe", null]);
    // A slash command for a skill being installed shares the pending call.
    const slash = s.installSkill("informe", "/p", null);
    calls.install[4].ok(home("informe"));
    expect(await slash).toBe(home("informe"));
    const expected = new Map([
      ["skill-creator", home("skill-creator")],
      ["stack-diagram", home("stack-diagram")],
      ["informe", home("informe")],
    ]);
    expect(await a).toEqual(expected);
    expect(await b).toBe(await a);
    expect(calls.install.filter((c) => c.args[2] === null)).toHaveLength(3);
    // Folders in the order they answered; the root is their parent.
    expect(s.installedSkillFolders(null)).toEqual([home("stack-diagram"), home("skill-creator"), home("informe")]);
    expect(s.skillsRoot(null)).toBe("/home/ana/.velto/skills");
    expect(s.skillsRoot(PI)).toBeUndefined();
    expect(s.skillsRoot({ target: "pi" })).toBeUndefined();
    // Finished: the next chat asks nothing.
    await s.installAllSkills("/p", null);
    expect(calls.install.filter((c) => c.args[2] === null)).toHaveLength(3);
    void c;
  });

  it("a result with a failed install is not kept: the next chat installs the failed skill again, and only that one", async () => {
    const { core, calls } = fakeCore();
    const s = new Skills(core, { parallel: 1 });
    const first = s.installAllSkills("/p", null);
    await flush();
    calls.catalog[0].ok(CATALOG);
    await flush();
    calls.install[0].ok(home("skill-creator"));
    await flush();
    calls.install[1].fail("No se pudo preparar la skill: disco lleno");
    await flush();
    calls.install[2].ok(home("informe"));
    expect([...(await first).keys()]).toEqual(["skill-creator", "informe"]);
    const second = s.installAllSkills("/p", null);
    await flush();
    expect(calls.install.map((c) => c.args[1])).toEqual(["skill-creator", "stack-diagram", "informe", "stack-diagram"]);
    calls.install[3].ok(home("stack-diagram"));
    expect((await second).size).toBe(3);
    expect(s.installAllSkills("/p", null)).toBe(second);
  });

  it("a reload asks the core again for finished installs but shares the pending ones", async () => {
    const { core, calls } = fakeCore();
    const s = new Skills(core, { parallel: 3 });
    const all = s.installAllSkills("/p", null);
    await flush();
    calls.catalog[0].ok(CATALOG);
    await flush();
    calls.install[0].ok(home("skill-creator"));
    calls.install[1].ok(home("stack-diagram"));
    await flush();
    const reload = s.loadSkills();
    calls.catalog[1].ok(CATALOG);
    await reload;
    // "informe" is still being installed: a new chat shares it; the finished two are asked again.
    const again = s.installAllSkills("/p", null);
    expect(again).not.toBe(all);
    await flush();
    expect(calls.install.map((c) => c.args[1])).toEqual(["skill-creator", "stack-diagram", "informe", "skill-creator", "stack-diagram"]);
    calls.install[2].ok(home("informe"));
    calls.install[3].ok(home("skill-creator"));
    calls.install[4].ok(home("stack-diagram"));
    expect((await again).size).toBe(3);
    expect((await all).size).toBe(3);
  });

  it("a failed catalog fails the installation, leaves the store and is tried again", async () => {
    const { core, calls } = fakeCore();
    const s = new Skills(core);
    const failing = s.installAllSkills("/p", null);
    await flush();
    calls.catalog[0].fail("sin carpeta de datos");
    await expect(failing).rejects.toBe("sin carpeta de datos");
    expect(s.skills()).toEqual([]);
    void s.installAllSkills("/p", null);
    await flush();
    expect(calls.catalog).toHaveLength(2);
  });

  it("an older catalog answer does not replace a newer one", async () => {
    const { core, calls } = fakeCore();
    const s = new Skills(core);
    const older = s.loadSkills();
    const newer = s.loadSkills();
    calls.catalog[1].ok([info("stack-diagram", true)]);
    await newer;
    calls.catalog[0].ok(CATALOG);
    await older;
    expect(s.skills().map((x) => x.id)).toEqual(["stack-diagram"]);
  });
});

describe("skills section", () => {
  it("is none when the installations take longer than 8000 ms; a later chat gets it once they finished", async () => {
    vi.useFakeTimers();
    const { core, calls } = fakeCore();
    const s = new Skills(core);
    const slow = s.skillsSection("/p", PI);
    await vi.advanceTimersByTimeAsync(0);
    calls.catalog[0].ok(CATALOG);
    await vi.advanceTimersByTimeAsync(7999);
    let done = false;
    void slow.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await slow).toBeUndefined();
    // The installations go on in the background.
    for (const c of calls.install) c.ok(home(c.args[1] as string, "/home/pi"));
    const later = await s.skillsSection("/p", PI);
    expect(later?.split("\n")[0]).toBe("# Velto skills");
    expect(later).toContain("- /diagram — Dibuja el stack");
    expect(later).toContain("- /informe — informe (/home/pi/.velto/skills/informe/SKILL.md)");
    expect(later).toContain("follow /home/pi/.velto/skills/skill-creator/SKILL.md");
  });

  it("waits 8000 ms from the end of the connection step, however long a password takes", async () => {
    vi.useFakeTimers();
    const { core, calls } = fakeCore();
    const s = new Skills(core);
    let connect!: () => void;
    const connected = new Promise<void>((ok) => (connect = ok));
    const section = s.skillsSection("/p", PI, connected);
    await vi.advanceTimersByTimeAsync(0);
    calls.catalog[0].ok(CATALOG);
    await vi.advanceTimersByTimeAsync(0);
    // Refused before the connection is up, tried again once after it.
    for (const c of calls.install.splice(0)) c.fail("Permission denied (publickey,password).");
    await vi.advanceTimersByTimeAsync(20000);
    expect(calls.install).toHaveLength(0);
    connect();
    await vi.advanceTimersByTimeAsync(7000);
    for (const c of calls.install) c.ok(home(c.args[1] as string, "/home/pi"));
    expect((await section)?.startsWith("# Velto skills")).toBe(true);
  });

  it("is none when nothing could be installed", async () => {
    const { core, calls } = fakeCore();
    const s = new Skills(core);
    const section = s.skillsSection("/p", null);
    await flush();
    calls.catalog[0].ok(CATALOG);
    for (let i = 0; i < 3; i++) {
      await flush();
      for (const c of calls.install.splice(0)) c.fail("ssh: no route to host");
    }
    expect(await section).toBeUndefined();
  });
});

describe("import after a turn", () => {
  it("runs one at a time per machine, reloads after new skills and reports each rejection once per machine", async () => {
    const { core, calls } = fakeCore();
    const s = new Skills(core);
    const first = s.importSkills("/p", null);
    const second = s.importSkills("/q", null);
    const other = s.importSkills("/r", PI);
    await flush();
    expect(calls.importSkills.map((c) => c.args)).toEqual([
      ["/p", null],
      ["/r", PI],
    ]);
    calls.importSkills[0].ok({ imported: ["informe"], rejected: [["Mala", "el nombre solo puede tener minúsculas, números y guiones"]] });
    await flush();
    // The import waits for the reload before it answers.
    expect(calls.catalog).toHaveLength(1);
    calls.catalog[0].ok(CATALOG);
    expect(await first).toEqual({ imported: ["informe"], rejected: [["Mala", "el nombre solo puede tener minúsculas, números y guiones"]] });
    await flush();
    expect(calls.importSkills).toHaveLength(3);
    calls.importSkills[2].ok({ imported: [], rejected: [["Mala", "el nombre solo puede tener minúsculas, números y guiones"], ["grande", "es demasiado grande"]] });
    expect(await second).toEqual({ imported: [], rejected: [["grande", "es demasiado grande"]] });
    expect(calls.catalog).toHaveLength(1);
    // Another machine reports the same rejection once for itself; a failed import stops nothing.
    calls.importSkills[1].ok({ imported: [], rejected: [["Mala", "el nombre solo puede tener minúsculas, números y guiones"]] });
    expect((await other).rejected).toHaveLength(1);
    const failed = s.importSkills("/p", PI);
    const after = s.importSkills("/p", PI);
    await flush();
    calls.importSkills[3].fail("ssh: connection closed");
    await expect(failed).rejects.toBe("ssh: connection closed");
    await flush();
    calls.importSkills[4].ok({ imported: [], rejected: [] });
    expect(await after).toEqual({ imported: [], rejected: [] });
  });
});

describe("deleting", () => {
  it("reloads after a deletion and not after a refused one", async () => {
    const { core, calls } = fakeCore();
    const s = new Skills(core);
    const ok = s.deleteSkill("informe");
    calls.remove[0].ok(null);
    await flush();
    calls.catalog[0].ok(CATALOG.slice(0, 2));
    await ok;
    expect(calls.remove[0].args).toEqual(["informe"]);
    expect(s.skills().map((x) => x.id)).toEqual(["skill-creator", "stack-diagram"]);
    const refused = s.deleteSkill("stack-diagram");
    calls.remove[1].fail("Esa skill no se puede borrar.");
    await expect(refused).rejects.toBe("Esa skill no se puede borrar.");
    expect(calls.catalog).toHaveLength(1);
  });
});
