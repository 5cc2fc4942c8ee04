// The POSIX scripts run for real through project_exec of the real core, on
// this computer and over ssh on the test sshd fixture (bash and dash login
// shells); the PowerShell scripts travel to the Windows stand-in and are
// checked there as text.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  chownTree,
  exists,
  fillProject,
  base64,
  machineTestsOn,
  readBytes,
  readText,
  removeDir,
  scratchDir,
  startHarness,
  startSshd,
  writeText,
  type Harness,
  type Sshd,
} from "./machines.mjs";
import { call, makeSession } from "./testkit";
import { SLOW } from "./fixture.mjs";
import { texts } from "./session";
import { powershellScripts } from "./scripts";
import { readFile } from "./tools/read_file";
import type { Remote } from "../../../../lib/commands";
import { powershellQuote } from "../../../../lib/quote";

// Only where the harness is built: the suite runs under its own ctest entry.
const suite = machineTestsOn ? describe : describe.skip;

interface Machine {
  name: string;
  harness: Harness;
  cwd: string;
  root: string;
  outside: string;
  remote: Remote | null;
}

const machines: Machine[] = [];
let sshd: Sshd | null = null;
let scratch = "";
let why = "";

suite("tool scripts on real machines", () => {
  beforeAll(async () => {
    scratch = scratchDir();
    const root = `${scratch}/local proj`;
    fillProject(root, `${scratch}/elsewhere`);
    machines.push({ name: "this computer", harness: startHarness(), cwd: root, root, outside: `${scratch}/elsewhere`, remote: null });
    const started = startSshd();
    if ("skip" in started) {
      why = started.skip;
      return;
    }
    sshd = started;
    const h = sshd.harness(`${scratch}/client-data`);
    for (const kind of ["key", "dash"]) {
      const home = sshd.home(kind);
      fillProject(`${home}/proj`, `${home}/elsewhere`);
      chownTree(home, sshd.user(kind));
      machines.push({ name: `ssh (${kind})`, harness: h, cwd: "~/proj", root: `${home}/proj`, outside: `${home}/elsewhere`, remote: sshd.remote(kind) });
    }
  }, 60000 * SLOW);

  afterAll(async () => {
    for (const h of new Set(machines.map((m) => m.harness))) await h.close();
    sshd?.stop();
    removeDir(scratch);
  }, 60000 * SLOW);

  it("has the sshd fixture", () => {
    if (why) console.warn("ssh machines skipped: " + why);
    expect(machines.length).toBeGreaterThan(0);
  });

  for (const index of [0, 1, 2]) {
    it(`machine ${index}: reads, searches, lists, refuses, writes and runs`, async () => {
      const m = machines[index];
      if (!m) return;
      const t = makeSession({
        cwd: m.cwd,
        mode: "auto",
        runner: m.harness.runner(m.cwd, m.remote),
        policy: () => ({ decision: "deny" }),
        replies: [
          {
            tool_calls: [
              call("read_file", { path: "lines.txt", offset: 999 }),
              call("read_file", { path: "it's a file.txt" }),
              call("read_file", { path: "long.txt" }),
              call("read_file", { path: "link/secret.txt" }),
              call("edit_file", { path: "big.txt", old_string: "y", new_string: "z" }),
              call("edit_file", { path: "latin1.txt", old_string: "caf", new_string: "x" }),
              call("edit_file", { path: "twice.txt", old_string: "x = 1", new_string: "y" }),
              call("edit_file", { path: "it's a file.txt", old_string: "quoted", new_string: "edited" }),
              call("write_file", { path: "new dir/it's new.txt", content: "uno\ndos" }),
              call("search", { pattern: "export default" }),
              call("list_files", { pattern: "*.txt" }),
              call("run_command", { command: "echo here; exit 2" }),
            ],
          },
          {},
        ],
      });
      await t.turn("todo");
      const facts = await t.session.facts;
      expect(facts.root).toBe(m.root);
      expect(facts.files).toContain("src/app.ts");
      const out = t.toolTexts();
      expect(out[0]).toBe("   999\tline 999\n  1000\tline 1000\n");
      expect(out[1]).toBe("     1\tquoted $HOME `x`\n");
      expect(out[2]).toBe("     1\t" + "é".repeat(2000) + "\n");
      expect(out[3]).toBe(texts.denied);
      expect(t.asked.map((a) => a.description)).toEqual([texts.leadsOut(`${m.outside}/secret.txt`)]);
      expect(out.slice(4, 8)).toEqual([
        "Error: " + texts.tooLarge,
        "Error: " + texts.notText,
        "Error: old_string appears 2 times. Include more surrounding lines so it is unique.",
        "Edited it's a file.txt.",
      ]);
      expect(out[8]).toBe("Wrote new dir/it's new.txt (2 lines).");
      expect(readText(`${m.root}/new dir/it's new.txt`)).toBe("uno\ndos");
      expect(readText(`${m.root}/it's a file.txt`)).toBe("edited $HOME `x`\n");
      expect(readBytes(`${m.root}/latin1.txt`)).toEqual([0x63, 0x61, 0x66, 0xe9, 0x0a]);
      expect(out[9]).toMatch(/src\/app\.ts:2:export default a;/);
      expect(out[10].split("\n")).toEqual(expect.arrayContaining(["lines.txt", "it's a file.txt", "new dir/it's new.txt"]));
      expect(out[11]).toBe("here\n[exit code 2]");
      expect(exists(`${m.outside}/secret.txt`)).toBe(true);
    }, 60000 * SLOW);
  }

  it("sends the PowerShell scripts whole to a Windows machine, CRLF kept by an edit", async () => {
    if (!sshd) return;
    const records = sshd.env.VELTO_SSHD_WIN_RECORDS;
    const reply = sshd.env.VELTO_SSHD_WIN_REPLY;
    const h = machines[1].harness;
    const remote = sshd.remote("win");
    await h.call("ssh_connect", { remote });
    const cwd = "C:/w\u2019s";
    const last = (n: number) => {
      const index = readText(`${records}/index`).trim().split("\n");
      return index.slice(-n).map((id) => ({ script: readText(`${records}/script-${id}.ps1`), stdin: readText(`${records}/stdin-${id}.bin`) }));
    };
    writeText(`${reply}/stdout`, "Windows (PowerShell)\n__VELTO_SEP__\nC:/w\u2019s\n__VELTO_SEP__\n__VELTO_SEP__\n__VELTO_SEP__\n");
    writeText(`${reply}/code`, "0");
    const t = makeSession({ cwd, mode: "auto", runner: h.runner(cwd, remote), scripts: powershellScripts, replies: [] });
    const facts = await t.session.facts;
    expect(facts).toMatchObject({ os: "Windows (PowerShell)", root: cwd });
    expect(last(1)[0].script).toBe(`Velto-Cd ${powershellQuote(cwd)}\n${powershellScripts.probe}`);

    writeText(`${reply}/stdout`, "     1\tA\n");
    const read = await t.session.runTool(call("read_file", { path: "it's \u2018x\u2019.txt", offset: 2.7 }), facts.root);
    expect(read).toBe("     1\tA\n");
    const sent = last(1)[0].script;
    expect(sent).toBe(`Velto-Cd ${powershellQuote(cwd)}\n${readFile.scripts.powershell("C:/w\u2019s/it's \u2018x\u2019.txt", 2, 400, { roots: [] })}`);
    expect(sent).toContain("Velto-Path 'C:/w\u2019\u2019s/it''s \u2018\u2018x\u2019\u2019.txt'");
    expect(sent).toContain("$s = 2; $n = 400;");

    writeText(`${reply}/stdout`, base64("a\r\nb\r\n"));
    const edit = await t.session.runTool(call("edit_file", { path: "f.txt", old_string: "b", new_string: "B" }), facts.root);
    expect(edit).toBe("Edited f.txt.");
    const [exists_, write] = last(2);
    expect(exists_.script).toContain("[Convert]::ToBase64String([IO.File]::ReadAllBytes($p))");
    expect(write.script).toContain("$VeltoIn.CopyTo($f)");
    expect(write.stdin).toBe("a\r\nB\r\n");
  }, 60000 * SLOW);
});
