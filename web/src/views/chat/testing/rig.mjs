// The chat engine's browser rig: a bare page around the engine (built with
// Vite into a temporary folder), served beside the real velto-harness, with a
// home whose login PATH finds the agents a suite asks for.
import { mkdtempSync, mkdirSync, readFileSync, existsSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, openApp, serveDist, suiteRig, until, webDir } from "../../../../tests/browser/rig.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const repoDir = resolve(webDir, "..");
export const standinsDir = join(repoDir, "tests/standins");
export const npmAgentsDir = join(repoDir, "tests/agents-npm/node_modules/.bin");

/** Builds the engine page into a temporary folder; answers the folder. */
export async function buildEnginePage() {
  const { build } = await import("vite");
  const out = mkdtempSync(join(tmpdir(), "velto-engine-page-"));
  await build({
    configFile: false,
    root: webDir,
    logLevel: "warn",
    // The agents' records bring React's JSX runtime, which reads the mode.
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir: out,
      emptyOutDir: true,
      target: "es2022",
      minify: true,
      lib: { entry: join(here, "engine-page.ts"), formats: ["es"], fileName: () => "engine.js" },
    },
  });
  writeFileSync(join(out, "index.html"), '<!doctype html><meta charset="utf-8"><title>chat engine</title><script type="module" src="/engine.js"></script>\n');
  return out;
}

/** Serves the engine page; answers the server (with `close` removing the folder too). */
export async function serveEnginePage() {
  const dir = await buildEnginePage();
  const server = await serveDist(dir);
  return {
    ...server,
    async close() {
      await server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The steps of a scripted codex app server up to a started turn: thread `thread`, turn "turn-1". */
export const codexTurnStarted = (thread) => [
  { wait: { method: "initialize" } },
  { send: { id: "$last.id", result: {} } },
  { wait: { method: "thread/start" } },
  { send: { id: "$last.id", result: { thread: { id: thread }, model: "gpt-test", cwd: "/p" } } },
  { wait: { method: "turn/start" } },
  { send: { id: "$last.id", result: { turn: { id: "turn-1" } } } },
  { send: { method: "turn/started", params: { turn: { id: "turn-1" } } } },
];

/**
 * A fresh home whose login shell puts `pathDirs` first on PATH, with a project
 * folder; `script` (a list of steps) makes the stand-ins play a conversation.
 */
export function agentHome(pathDirs, script) {
  const home = makeHome();
  home.pathFirst(pathDirs);
  const project = join(home.home, "proyecto");
  mkdirSync(project);
  const standin = join(home.home, "standin");
  mkdirSync(standin);
  if (script) writeFileSync(join(standin, "script.json"), JSON.stringify(script));
  return {
    ...home,
    project,
    standin,
    /** The lines the stand-in agent read, as written. */
    input: () => (existsSync(join(standin, "input.txt")) ? readFileSync(join(standin, "input.txt"), "utf8") : ""),
    /** The stand-in's command-line arguments. */
    args: () => (existsSync(join(standin, "args.bin")) ? readFileSync(join(standin, "args.bin"), "utf8").split("\0").slice(0, -1) : []),
  };
}

/**
 * One engine suite's rig: the engine page served and a browser (see suiteRig,
 * `options` the same); `withEngine(home, fn)` opens the page against a harness
 * for `home`, hands `fn` the app with the engine's own helpers, and closes both.
 */
export function engineRig(options) {
  const rig = suiteRig({ serve: serveEnginePage, ...options });
  rig.withEngine = (home, fn) => rig.withApp({ home }, async ({ app }) => fn(await engineOf(app)));
  return rig;
}

/** Opens the engine page against a harness for that home (see engineOf). */
export async function openEngine(browser, server, home) {
  return engineOf(await openApp(browser, server, home));
}

/** The app once the engine page listens to chat-exit, with the chat states' helpers. */
async function engineOf(app) {
  await until(() => app.page.evaluate(() => window.veltoChat?.ready === true), 10000, "the engine page");
  return {
    ...app,
    state: (key) => app.page.evaluate((k) => window.veltoChat.chatStates.getState()[k], key),
    async waitState(key, check, ms = 10000, what = "chat state") {
      return until(async () => {
        const s = await app.page.evaluate((k) => window.veltoChat.chatStates.getState()[k], key);
        return s && check(s) ? s : null;
      }, ms, what);
    },
  };
}
