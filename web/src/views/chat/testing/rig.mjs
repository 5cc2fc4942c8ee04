// The chat engine's browser rig: a bare page around the engine (built with
// Vite into a temporary folder), served beside the real velto-harness, with a
// home whose login PATH finds the agents a suite asks for.
import { mkdtempSync, mkdirSync, readFileSync, existsSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, openApp, serveDist, until, webDir } from "../../../../tests/browser/rig.mjs";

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

/**
 * A fresh home whose login shell puts `pathDirs` first on PATH, with a project
 * folder; `script` (a list of steps) makes the stand-ins play a conversation.
 */
export function agentHome(pathDirs, script) {
  const home = makeHome();
  writeFileSync(join(home.home, ".profile"), `PATH=${pathDirs.join(":")}:$PATH\nexport PATH\n`);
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

/** Opens the engine page against a harness for that home; waits until it listens to chat-exit. */
export async function openEngine(browser, server, home) {
  const app = await openApp(browser, server, home);
  try {
    await until(() => app.page.evaluate(() => window.veltoChat?.ready === true), 10000, "the engine page");
  } catch (e) {
    // The caller gets no app to close: its harness and page are closed here.
    await app.close();
    throw e;
  }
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
