#!/usr/bin/env node
// The built-in agent's speed, measured in Chromium against a real
// velto-harness: a read_file tool call's round trip from the page beside
// project_exec alone with the same script, and a 50-step turn against the
// Ollama stand-in with the page's own time per step (body building,
// trimming, the tool bookkeeping, saving) beside the model's and the runs'.
// Usage: node bench/web/local_agent_bench.mjs [build folder]
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.argv[2] ?? join(root, "build"));
process.env.VELTO_HARNESS ??= join(build, "src/app/velto-harness");

// A page of the agent's modules, built by Vite into a scratch folder.
const page = mkdtempSync(join(tmpdir(), "velto-agent-bench-"));
const { build: viteBuild } = await import(pathToFileURL(join(root, "web/node_modules/vite/dist/node/index.js")).href);
await viteBuild({
  configFile: false,
  root: join(root, "web"),
  logLevel: "warn",
  build: {
    outDir: page,
    emptyOutDir: true,
    target: "es2022",
    lib: { entry: join(root, "bench/web/local_agent_entry.ts"), formats: ["es"], fileName: () => "bench.js" },
  },
});
writeFileSync(join(page, "index.html"), '<!doctype html><meta charset="utf-8"><script type="module" src="/bench.js"></script><p class="tab">bench</p>');
process.env.VELTO_WEB_DIST = page;
const { launchBrowser, makeHome, openApp, serveDist } = await import(join(root, "web/tests/browser/rig.mjs"));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const STEPS = 50;

async function standin(dir) {
  const call = { function: { name: "list_files", arguments: {} } };
  const replies = [...Array.from({ length: STEPS - 1 }, () => ({ tool_calls: [call], prompt_eval_count: 7000 })), { content: "done" }];
  const config = { replies, show: { "qwen3-coder": { capabilities: ["completion", "tools"], model_info: { "x.context_length": 8192 } } } };
  const child = spawn("python3", [join(root, "tests/standins/ollama/ollama_standin.py"), JSON.stringify(config), join(dir, "log")], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const port = await new Promise((ok) => createInterface({ input: child.stdout }).once("line", (l) => ok(Number(l.split(" ")[1]))));
  return { url: `http://127.0.0.1:${port}`, stop: () => child.stdin.end() };
}

const server = await serveDist();
const browser = await launchBrowser();
const home = makeHome();
const project = join(home.home, "proj");
mkdirSync(project);
writeFileSync(join(project, "small.txt"), Array.from({ length: 20 }, (_, i) => `line ${i}`).join("\n") + "\n");
for (let i = 0; i < 40; i++) writeFileSync(join(project, `file-${i}.txt`), "x\n");
const ollama = await standin(home.home);
try {
  const app = await openApp(browser, server, home);
  await app.page.waitForFunction(() => "localBench" in window);
  const direct = [];
  const tool = [];
  for (let i = 0; i < 40; i++) {
    const r = await app.page.evaluate(([cwd]) => window.localBench.readPair(cwd, "small.txt"), [project]);
    if (i >= 5) {
      direct.push(r.direct);
      tool.push(r.tool);
    }
  }
  const d = median(direct);
  const t = median(tool);
  console.log(`read_file round trip from the page: ${t.toFixed(2)} ms vs project_exec alone ${d.toFixed(2)} ms (${(t / d).toFixed(2)}×, goal ≤ 1.2×)`);

  const turn = await app.page.evaluate(([cwd, url]) => window.localBench.turn(cwd, url), [project, ollama.url]);
  const own = turn.wall - turn.chat - turn.run;
  console.log(
    `${turn.steps}-step turn: ${turn.wall.toFixed(0)} ms in all; model ${(turn.chat / turn.steps).toFixed(2)} ms/step, ` +
      `runs ${(turn.run / (turn.steps - 1)).toFixed(2)} ms/step, the page's own work ${(own / turn.steps).toFixed(3)} ms/step (goal < 5 ms)`,
  );
  await app.close();
} finally {
  ollama.stop();
  home.remove();
  await browser.close();
  await server.close();
  rmSync(page, { recursive: true, force: true });
}
