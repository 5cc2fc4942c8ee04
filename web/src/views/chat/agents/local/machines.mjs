// Real machines for the agent's script tests: a velto-harness (the real
// core) on this computer, and the test sshd fixture with POSIX accounts and
// the Windows stand-in, reached through the same harness run as the fixture's
// client account.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { SLOW } from "./fixture.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../../../../../..");
export const harnessPath = process.env.VELTO_HARNESS || join(repo, "build/src/app/velto-harness");
const fixture = join(repo, "tests/fixtures/sshd_fixture.sh");

export const haveHarness = existsSync(harnessPath);

/** A velto-harness speaking JSON lines; `call` answers like the page's invoke. */
export function startHarness(argv = [harnessPath], env = {}) {
  const child = spawn(argv[0], argv.slice(1), { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, ...env } });
  let next = 1;
  const waiting = new Map();
  createInterface({ input: child.stdout }).on("line", (line) => {
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    const w = waiting.get(msg.id);
    if (!w) return;
    waiting.delete(msg.id);
    if ("err" in msg) w.reject(msg.err);
    else w.resolve(msg.ok);
  });
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const call = (cmd, args) =>
    new Promise((ok, fail) => {
      const id = next++;
      waiting.set(id, { resolve: ok, reject: fail });
      child.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
    });
  return {
    call,
    stderr: () => err,
    /** A project runner over project_exec for a folder and machine. */
    runner(cwd, remote = null) {
      return {
        run: (script, o = {}) => call("project_exec", { cwd, remote, script, stdin: o.stdin ?? null, timeoutMs: o.timeoutMs ?? null, id: o.id ?? null }),
        kill: (id) => void call("project_exec_kill", { id }).catch(() => {}),
      };
    },
    close() {
      child.stdin.end();
      return new Promise((ok) => (child.exitCode !== null ? ok() : child.once("exit", ok)));
    },
  };
}

/** The project files every machine gets (folder made by the caller). */
export function fillProject(root, outside) {
  mkdirSync(join(root, "src"), { recursive: true });
  mkdirSync(outside, { recursive: true });
  writeFileSync(join(outside, "secret.txt"), "secret\n");
  symlinkSync(outside, join(root, "link"));
  writeFileSync(join(root, "lines.txt"), Array.from({ length: 1000 }, (_, i) => `line ${i + 1}`).join("\n") + "\n");
  writeFileSync(join(root, "latin1.txt"), Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a]));
  writeFileSync(join(root, "big.txt"), "y".repeat(300 * 1024));
  writeFileSync(join(root, "twice.txt"), "x = 1\nx = 1\n");
  writeFileSync(join(root, "it's a file.txt"), "quoted $HOME `x`\n");
  writeFileSync(join(root, "src", "app.ts"), "const a = 1;\nexport default a;\n");
  writeFileSync(join(root, "long.txt"), "é".repeat(2500) + "\n");
}

/** Gives a folder tree to an account (links themselves, not what they point to). */
export function chownTree(path, user) {
  execFileSync("chown", ["-R", user + ":", path]);
}

export const readText = (p) => readFileSync(p, "utf8");
export const readBytes = (p) => [...readFileSync(p)];
export const exists = (p) => existsSync(p);
export const writeText = (p, t) => writeFileSync(p, t);

/** Starts one sshd fixture (root only); null with the reason when it cannot. */
export function startSshd() {
  if (process.getuid?.() !== 0) return { skip: "the sshd fixture needs root" };
  let out;
  try {
    out = execFileSync(fixture, ["start", "--parent", String(process.pid)], { encoding: "utf8", timeout: 60000 * SLOW });
  } catch (e) {
    return { skip: "sshd fixture: " + String(e.stderr || e.message) };
  }
  const env = {};
  for (const line of out.split("\n")) {
    const m = line.match(/^([A-Z_]+)=(.*)$/);
    if (m) env[m[1]] = m[2].replace(/^'(.*)'$/, "$1");
  }
  return {
    env,
    /** A harness run as the fixture's client account. */
    harness(dataHome) {
      mkdirSync(dataHome, { recursive: true });
      chownTree(dataHome, env.VELTO_SSHD_CLIENT_USER);
      return startHarness([fixture, "client", env.VELTO_SSHD_DIR, "env", `XDG_DATA_HOME=${dataHome}`, harnessPath]);
    },
    remote: (kind) => ({ target: env[`VELTO_SSHD_${kind.toUpperCase()}_USER`] + "@127.0.0.1", port: Number(env.VELTO_SSHD_PORT) }),
    home: (kind) => env[`VELTO_SSHD_${kind.toUpperCase()}_HOME`],
    user: (kind) => env[`VELTO_SSHD_${kind.toUpperCase()}_USER`],
    stop() {
      try {
        execFileSync(fixture, ["stop", env.VELTO_SSHD_DIR], { timeout: 30000 * SLOW });
      } catch {
        // already gone
      }
    },
  };
}

export const machineTestsOn = haveHarness && process.env.VELTO_MACHINE_TESTS === "1";
export const scratchDir = () => mkdtempSync(join(tmpdir(), "velto-machines-"));
export const removeDir = (p) => rmSync(p, { recursive: true, force: true });
export const base64 = (text) => Buffer.from(text).toString("base64");
