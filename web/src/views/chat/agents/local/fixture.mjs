// Node-side helpers of the agent's tests: a temporary project with the files
// the tool cases need, and a runner that runs scripts with /bin/sh there as
// project_exec does on this computer (262144-byte cap, kill by run id).
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const CAP = 262144;

// Deadlines grow with VELTO_TEST_SLOW on a slow or busy machine.
export const SLOW = Math.max(1, Number(process.env.VELTO_TEST_SLOW) || 1);

export function makeProject() {
  // Links resolved: the paths the machine reports back compare equal.
  const dir = realpathSync(mkdtempSync(join(tmpdir(), "velto-local-")));
  const root = join(dir, "proj");
  const outside = join(dir, "elsewhere");
  const skills = join(dir, "skills");
  mkdirSync(join(root, "src"), { recursive: true });
  mkdirSync(outside);
  mkdirSync(join(skills, "diagram"), { recursive: true });
  writeFileSync(join(skills, "diagram", "SKILL.md"), "skill text\n");
  writeFileSync(join(outside, "secret.txt"), "secret\n");
  symlinkSync(outside, join(root, "link"));
  writeFileSync(join(root, "twice.txt"), "x = 1\nx = 1\n");
  writeFileSync(join(root, "lines.txt"), Array.from({ length: 1000 }, (_, i) => `line ${i + 1}`).join("\n") + "\n");
  writeFileSync(join(root, "latin1.txt"), Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a]));
  writeFileSync(join(root, "big.txt"), "y".repeat(300 * 1024));
  writeFileSync(join(root, "src", "app.ts"), "const a = 1;\nexport default a;\n");
  writeFileSync(join(root, "it's a file.txt"), "quoted\n");
  return {
    dir,
    root,
    outside,
    skills,
    path: (...p) => join(...p),
    read: (p) => readFileSync(p, "utf8"),
    bytes: (p) => [...readFileSync(p)],
    exists: (p) => existsSync(p),
    write: (p, text) => writeFileSync(p, text),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

export function shellRunner(cwd) {
  const runs = [];
  const live = new Map();
  const runner = {
    run(script, options = {}) {
      runs.push({ script, options });
      return new Promise((resolve) => {
        const child = spawn("/bin/sh", ["-c", script], { cwd, stdio: ["pipe", "pipe", "pipe"], detached: true });
        const killAll = () => {
          try {
            process.kill(-child.pid, "SIGKILL");
          } catch {
            // already gone
          }
        };
        const out = [];
        const err = [];
        let timedOut = false;
        const timer = setTimeout(() => {
          timedOut = true;
          killAll();
        }, options.timeoutMs ?? 120000);
        if (options.id) live.set(options.id, killAll);
        child.stdout.on("data", (d) => out.push(d));
        child.stderr.on("data", (d) => err.push(d));
        child.stdin.on("error", () => {});
        child.stdin.end(options.stdin ?? "");
        child.on("close", (code, signal) => {
          clearTimeout(timer);
          if (options.id) live.delete(options.id);
          const all = Buffer.concat(out);
          resolve({
            stdout: all.subarray(0, CAP).toString("utf8"),
            stderr: Buffer.concat(err).toString("utf8"),
            code: signal ? null : code,
            truncated: all.length > CAP,
            timedOut,
          });
        });
      });
    },
    kill(id) {
      live.get(id)?.();
    },
  };
  return { runner, runs };
}
