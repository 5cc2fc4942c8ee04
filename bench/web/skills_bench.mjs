#!/usr/bin/env node
// Opening a chat on a machine whose skills are current, in Chromium against a
// real velto-harness and a machine of the sshd fixture (run as root): the time
// from the chat's opening until its start leaves the page with the skills
// section, for a page that has just started (nothing cached) and for a later
// chat of the same page, beside one remote run over the same live control
// connection. Goal: one ssh round trip plus 50 ms.
// Usage: node bench/web/skills_bench.mjs [build folder] [rounds]
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.argv[2] ?? join(root, "build"));
const rounds = Number(process.argv[3] ?? 20);
const harnessPath = join(build, "src/app/velto-harness");
const FIXTURE = join(root, "tests/fixtures/sshd_fixture.sh");

// A page of the engine and the skills module, built by Vite into a scratch folder.
const page = mkdtempSync(join(tmpdir(), "velto-skills-bench-"));
const { build: viteBuild } = await import(pathToFileURL(join(root, "web/node_modules/vite/dist/node/index.js")).href);
await viteBuild({
  configFile: false,
  root: join(root, "web"),
  logLevel: "warn",
  define: { "process.env.NODE_ENV": '"production"' },
  build: {
    outDir: page,
    emptyOutDir: true,
    target: "es2022",
    lib: { entry: join(root, "bench/web/skills_entry.ts"), formats: ["es"], fileName: () => "bench.js" },
  },
});
writeFileSync(join(page, "index.html"), '<!doctype html><meta charset="utf-8"><script type="module" src="/bench.js"></script>');
const { launchBrowser, makeHome, openApp, serveDist } = await import(join(root, "web/tests/browser/rig.mjs"));

const out = execFileSync(FIXTURE, ["start", "--parent", String(process.pid)], { encoding: "utf8" });
const sshd = Object.fromEntries(out.split("\n").filter((l) => l.includes("=")).map((l) => [l.slice(0, l.indexOf("=")), l.slice(l.indexOf("=") + 1)]));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, best ${Math.min(...xs).toFixed(1)}, worst ${Math.max(...xs).toFixed(1)}`;

const server = await serveDist(page);
const browser = await launchBrowser();
const home = makeHome();
chmodSync(home.home, 0o755);
execFileSync("chown", ["-R", `${sshd.VELTO_SSHD_CLIENT_USER}:`, home.home]);
// The agent there is the stand-in, ready; the chat it starts is stopped at once.
const remoteHome = sshd.VELTO_SSHD_KEY_HOME;
writeFileSync(join(remoteHome, ".profile"), `PATH="${join(root, "tests/standins")}:$PATH"; export PATH\n`);
mkdirSync(join(remoteHome, "proyecto"), { recursive: true });
execFileSync("chown", ["-R", `${sshd.VELTO_SSHD_KEY_USER}:`, remoteHome]);
const cwd = join(remoteHome, "proyecto");
const remote = { target: `${sshd.VELTO_SSHD_KEY_USER}@127.0.0.1`, port: Number(sshd.VELTO_SSHD_PORT) };
try {
  const app = await openApp(browser, server, home, {
    harness: [FIXTURE, "client", sshd.VELTO_SSHD_DIR, "env", `XDG_DATA_HOME=${home.dataHome}`, harnessPath],
  });
  await app.page.waitForFunction(() => "skillsBench" in window);
  const b = (fn, ...args) => app.page.evaluate(([name, a]) => window.skillsBench[name](...a), [fn, args]);
  const installed = await b("prepare", cwd, remote);
  const runs = [];
  const connects = [];
  const cold = [];
  const warm = [];
  let missing = 0;
  for (let i = 0; i < rounds + 3; i++) {
    const run = await b("run", cwd, remote);
    const connect = await b("connect", remote);
    const first = await b("open", cwd, remote, true);
    const later = await b("open", cwd, remote, false);
    if (!first.section || !later.section) missing++;
    if (i < 3) continue;
    runs.push(run);
    connects.push(connect);
    cold.push(first.ms);
    warm.push(later.ms);
  }
  console.log(`skills installed on the machine: ${installed}; chats without the skills section: ${missing}`);
  console.log(`one remote run (true) over the live control connection: ${fmt(runs)}`);
  console.log(`the chats' connection step alone (ssh -O check): ${fmt(connects)}`);
  console.log(`chat start options complete, page just started: ${fmt(cold)}`);
  console.log(`chat start options complete, later chat of the page: ${fmt(warm)}`);
  const goal = median(runs) + 50;
  console.log(`goal ≤ ${goal.toFixed(1)} ms (one round trip + 50 ms): ${median(cold) <= goal ? "met" : "not met"}`);
  await app.close();
} finally {
  home.remove();
  await browser.close();
  await server.close();
  rmSync(page, { recursive: true, force: true });
  execFileSync(FIXTURE, ["stop", sshd.VELTO_SSHD_DIR]);
}
