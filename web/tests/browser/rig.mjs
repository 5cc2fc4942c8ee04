// The browser test rig: the built page served from 127.0.0.1, Debian's
// Chromium driven by playwright-core, and a real velto-harness process behind
// the page's bridge. Every call the page posts goes to the harness as one
// JSON line; every line the harness prints goes back to window.__veltoReceive.
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import { createServer as createNetServer } from "node:net";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, existsSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, afterEach, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const webDir = resolve(here, "../..");
export const distDir = process.env.VELTO_WEB_DIST || join(webDir, "dist");
export const harnessPath = process.env.VELTO_HARNESS || resolve(webDir, "../build/src/app/velto-harness");
export const screenshotDir = process.env.VELTO_SCREENSHOTS || resolve(webDir, "../build/web-screenshots");
const chromiumPath = process.env.VELTO_CHROMIUM || "/usr/bin/chromium";

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

// What each app closed during the current test left: its last picture and its
// console. A failing test writes them under <screenshots>/failures and names
// them in its output, so a failure can be read without a rerun.
let evidence = [];
afterEach((t) => {
  const kept = evidence;
  evidence = [];
  if (t.passed || kept.length === 0) return;
  const dir = join(screenshotDir, "failures");
  mkdirSync(dir, { recursive: true });
  const base = t.name.replace(/[^A-Za-z0-9._-]+/g, "-").slice(0, 80);
  kept.forEach((e, i) => {
    const name = kept.length > 1 ? `${base}-${i + 1}` : base;
    const files = [];
    if (e.picture) {
      writeFileSync(join(dir, name + ".png"), e.picture);
      files.push(join(dir, name + ".png"));
    }
    writeFileSync(join(dir, name + ".console.txt"), e.console.join("\n") + "\n--- harness stderr ---\n" + e.harnessErr);
    files.push(join(dir, name + ".console.txt"));
    console.error("failure evidence kept: " + files.join(" "));
  });
});

/** Serves the built page (or another built folder) on 127.0.0.1 at a free port. */
export async function serveDist(root = distDir) {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const rel = url.pathname === "/" ? "/index.html" : decodeURIComponent(url.pathname);
    const file = normalize(join(root, rel));
    if (!file.startsWith(root) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": MIME[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

/**
 * A fresh home and data folder for one test; `velto.json` may be written in
 * beforehand. `remove` takes the folders made with `folder` along.
 */
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), "velto-web-"));
  const dataHome = join(home, ".local", "share");
  const appData = join(dataHome, "dev.velto.desktop");
  mkdirSync(appData, { recursive: true });
  const folders = [];
  return {
    home,
    dataHome,
    appData,
    storeFile: join(appData, "velto.json"),
    /** A temporary folder outside the home (a project, a vault), removed with it. */
    folder(prefix) {
      const dir = mkdtempSync(join(tmpdir(), prefix));
      folders.push(dir);
      return dir;
    },
    /** Puts `dirs` first on the PATH of the home's login shell (its ~/.profile). */
    pathFirst(dirs) {
      writeFileSync(join(home, ".profile"), `PATH="${dirs.join(":")}:$PATH"; export PATH\n`);
    },
    writeStore(value) {
      writeFileSync(join(appData, "velto.json"), typeof value === "string" ? value : JSON.stringify(value));
    },
    readStore() {
      const f = join(appData, "velto.json");
      return existsSync(f) ? readFileSync(f, "utf8") : null;
    },
    remove() {
      for (const dir of [home, ...folders]) rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * The environment of what a test starts with `home`: its HOME and XDG folders,
 * the system's PATH, the suite's own variables (VELTO_*, PLAYWRIGHT_*), the
 * locale; nothing of the machine user's settings (rc files, ssh, git, agents).
 */
export function sealedEnv(home) {
  const kept = Object.entries(process.env).filter(([k]) => /^(VELTO_|PLAYWRIGHT_|LC_)/.test(k) || ["LANG", "TZ", "TMPDIR", "CI"].includes(k));
  return {
    ...Object.fromEntries(kept),
    HOME: home.home,
    USER: process.env.USER ?? "root",
    LOGNAME: process.env.LOGNAME ?? process.env.USER ?? "root",
    SHELL: "/bin/sh",
    PATH: "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
    XDG_CONFIG_HOME: join(home.home, ".config"),
    XDG_CACHE_HOME: join(home.home, ".cache"),
    XDG_STATE_HOME: join(home.home, ".local", "state"),
    XDG_DATA_HOME: home.dataHome,
    GIT_CONFIG_NOSYSTEM: "1",
    GIT_CONFIG_GLOBAL: "/dev/null",
  };
}

/**
 * Starts the harness and Chromium, loads the page and wires the bridge.
 * `options.harness` replaces the harness's command line (for one run as
 * another account), `options.env` adds to its environment.
 */
export async function openApp(browser, server, home, options = {}) {
  const argv = options.harness ?? [harnessPath];
  const harness = spawn(argv[0], argv.slice(1), {
    env: { ...sealedEnv(home), ...(options.env ?? {}) },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let harnessErr = "";
  harness.stderr.on("data", (d) => (harnessErr += d));
  const calls = [];
  const answers = [];
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1200, height: 800 },
    colorScheme: options.colorScheme ?? "dark",
  });
  context.setDefaultTimeout(scaled(30000));
  const page = await context.newPage();
  let closed = false;
  await page.exposeBinding("__veltoRelay", (_source, text) => {
    const call = JSON.parse(text);
    // When the call left for the harness (milliseconds since the epoch), not enumerable.
    Object.defineProperty(call, "at", { value: Date.now() });
    calls.push(call);
    if (!closed) harness.stdin.write(text + "\n");
  });
  await page.addInitScript(() => {
    window.webkit = { messageHandlers: { velto: { postMessage: (text) => window.__veltoRelay(text) } } };
  });
  // A script of the caller that runs in the page before its own (for measurements).
  if (options.init) await page.addInitScript(options.init);
  const lines = createInterface({ input: harness.stdout });
  lines.on("line", (line) => {
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    answers.push(msg);
    if (closed) return;
    page.evaluate((m) => window.__veltoReceive && window.__veltoReceive(m), msg).catch(() => {});
  });
  const consoleLines = [];
  const note = (line) => consoleLines.length < 5000 && consoleLines.push(line);
  page.on("console", (m) => note(`[${m.type()}] ${m.text()}`));
  page.on("pageerror", (e) => {
    note(`[pageerror] ${e.message}`);
    if (!options.quiet) console.error("page error:", e.message);
  });
  await page.goto(server.url);
  return {
    page,
    calls,
    answers,
    harness,
    harnessErr: () => harnessErr,
    /** The answer the harness gave to the page's first call of `cmd`. */
    answerOf(cmd) {
      const call = calls.find((c) => c.cmd === cmd);
      return call && answers.find((a) => a.id === call.id);
    },
    async screenshot(name) {
      mkdirSync(screenshotDir, { recursive: true });
      await page.screenshot({ path: join(screenshotDir, name) });
    },
    async close() {
      if (closed) return;
      closed = true;
      const picture = await page.screenshot({ timeout: scaled(5000) }).catch(() => null);
      evidence.push({ picture, console: consoleLines, harnessErr });
      await context.close().catch(() => {});
      harness.stdin.end();
      await new Promise((ok) => (harness.exitCode !== null ? ok() : harness.once("exit", ok)));
    },
  };
}

/**
 * Debian's Chromium, headless, background work off. Playwright starts it with
 * a fresh temporary profile (--user-data-dir) of its own and removes it at close.
 */
export function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      ...extraArgs,
    ],
  });
}

/**
 * One factor for every deadline of the browser suites (VELTO_TEST_SLOW=3 on a
 * slow or busy machine). Waits on a condition end when it holds, so only a
 * failing run takes longer; the pauses before a look for "nothing happened"
 * grow with it.
 */
export const slow = Math.max(1, Number(process.env.VELTO_TEST_SLOW) || 1);
export const scaled = (ms) => Math.round(ms * slow);

/**
 * A pause for a look that nothing happened (no call, no change) while it
 * lasted; every other wait is `until` a condition.
 */
export const quietFor = (ms) => new Promise((ok) => setTimeout(ok, scaled(ms)));

/**
 * Waits until the page's fonts are in and its finite CSS animations and
 * transitions (an entrance, a pop-in) have ended, so that a picture shows it
 * at rest; endless ones (a spinner) and scripted ones (the mascot's walks,
 * started again and again) do not count.
 */
export async function atRest(page, ms = 5000) {
  await page.evaluate(() => document.fonts.ready.then(() => true));
  const moving = () =>
    page.evaluate(() =>
      document
        .getAnimations()
        .filter((a) => (a instanceof CSSAnimation || a instanceof CSSTransition) && a.playState === "running")
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => `${a.animationName ?? a.transitionProperty} on ${a.effect?.target?.className}`),
    );
  await until(async () => (await moving()).length === 0, ms, "animations ended").catch(async (e) => {
    throw new Error(`${e.message}: ${(await moving()).join(", ")}`);
  });
}

/** Waits until `check` returns a truthy value (polling), or fails after `ms` (scaled). */
export async function until(check, ms = 5000, what = "condition") {
  const end = Date.now() + scaled(ms);
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((ok) => setTimeout(ok, 25));
  }
}

/** A port on 127.0.0.1 where nothing listens. */
/**
 * Answers the page's native dialogs (plugin:dialog|message) in the page from
 * `window.__dialogAnswers` (each once, then false), recording each asked in
 * `window.__dialogs`; other calls go on to the core.
 */
export async function answerDialogs(page, answers = []) {
  await page.evaluate((list) => {
    const handler = window.webkit.messageHandlers.velto;
    const post = handler.postMessage;
    window.__dialogs = [];
    window.__dialogAnswers = list;
    handler.postMessage = (text) => {
      const call = JSON.parse(text);
      if (call.cmd !== "plugin:dialog|message") return post(text);
      window.__dialogs.push(call.args);
      const ok = window.__dialogAnswers.shift() ?? false;
      setTimeout(() => window.__veltoReceive({ id: call.id, ok }), 0);
    };
  }, answers);
}

export async function closedPort() {
  const s = createNetServer();
  await new Promise((ok) => s.listen(0, "127.0.0.1", ok));
  const { port } = s.address();
  await new Promise((ok) => s.close(ok));
  return port;
}

/** The Ollama stand-in (tests/standins/ollama) with `config`; its address and a stop function. */
export async function ollamaStandin(config) {
  const dir = mkdtempSync(join(tmpdir(), "velto-ollama-"));
  const child = spawn("python3", [resolve(webDir, "../tests/standins/ollama/ollama_standin.py"), JSON.stringify(config), join(dir, "log.jsonl")], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const port = await new Promise((ok, fail) => {
    createInterface({ input: child.stdout }).on("line", (l) => l.startsWith("PORT ") && ok(Number(l.slice(5))));
    child.once("exit", () => fail(new Error("stand-in ended")));
  });
  return {
    url: `http://127.0.0.1:${port}`,
    async stop() {
      child.stdin.end();
      await new Promise((ok) => (child.exitCode !== null ? ok() : child.once("exit", ok)));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export const sshdFixture = resolve(webDir, "../tests/fixtures/sshd_fixture.sh");

/** The sshd fixture's variables (VELTO_SSHD_*), or null when it cannot start here (it needs root). */
export function startSshd() {
  try {
    const out = execFileSync(sshdFixture, ["start", "--parent", String(process.pid)], { encoding: "utf8" });
    const env = Object.fromEntries(out.split("\n").filter((l) => l.includes("=")).map((l) => [l.slice(0, l.indexOf("=")), l.slice(l.indexOf("=") + 1)]));
    return env.VELTO_SSHD_READY === "1" ? env : null;
  } catch {
    return null;
  }
}

/** Stops the fixture `startSshd` gave (nothing when it gave null). */
export function stopSshd(sshd) {
  if (sshd) execFileSync(sshdFixture, ["stop", sshd.VELTO_SSHD_DIR]);
}

/**
 * The app with its harness run as the fixture's client account: a fresh home
 * that account may enter, with `store` as velto.json (and `options.prepare(home)`
 * run before the account is given the home). With `options.ownHome` the harness
 * runs with that home as HOME, not the account's own.
 */
export async function openClientApp(browser, server, sshd, store, options = {}) {
  const home = makeHome();
  chmodSync(home.home, 0o755);
  options.prepare?.(home);
  home.writeStore(store);
  execFileSync("chown", ["-R", `${sshd.VELTO_SSHD_CLIENT_USER}:`, home.home]);
  const app = await openApp(browser, server, home, {
    harness: [sshdFixture, "client", sshd.VELTO_SSHD_DIR, "env", ...(options.ownHome ? [`HOME=${home.home}`] : []), `XDG_DATA_HOME=${home.dataHome}`, harnessPath],
  });
  return { app, home };
}

/**
 * One suite's shared pieces, started before its first test and closed after
 * its last: the page served (`serve`: the built page, or another server such
 * as the chat engine's page), Debian's Chromium (with `browserArgs`), and what
 * `start` adds (stand-ins), ended by `stop`. With `skip` nothing starts.
 */
export function suiteRig({ serve = serveDist, browserArgs = [], start, stop, skip = false } = {}) {
  const rig = {
    server: null,
    browser: null,
    /**
     * Opens one app over `home` (a fresh one by default) with `store` as its
     * velto.json and `open` as openApp's options; after `fn({ app, page, home })`
     * closes the app and removes the home.
     */
    async withApp({ home = makeHome(), store, open } = {}, fn) {
      if (store !== undefined) home.writeStore(store);
      return closing(await openApp(rig.browser, rig.server, home, open), home, fn);
    },
    /** The same as the sshd fixture's client account: (sshd, store, [options,] fn), see openClientApp. */
    async withClientApp(sshd, store, ...rest) {
      const fn = rest.pop();
      const { app, home } = await openClientApp(rig.browser, rig.server, sshd, store, rest[0]);
      return closing(app, home, fn);
    },
  };
  before(async () => {
    if (skip) return;
    rig.server = await serve();
    rig.browser = await launchBrowser(browserArgs);
    await start?.();
  });
  after(async () => {
    if (skip) return;
    await stop?.();
    await rig.browser?.close();
    await rig.server?.close();
  });
  return rig;
}

/** Runs `fn({ app, page, home })`, then closes the app and removes the home. */
async function closing(app, home, fn) {
  try {
    return await fn({ app, page: app.page, home });
  } finally {
    await app.close();
    home.remove();
  }
}

/**
 * The sshd fixture for the tests of the enclosing describe: started before
 * them (when `wanted()`), stopped after them; `env` is its variables, or null
 * where it cannot start.
 */
export function suiteSshd(wanted = () => true) {
  const fixture = { env: null };
  before(() => {
    if (wanted()) fixture.env = startSshd();
  });
  after(() => stopSshd(fixture.env));
  return fixture;
}
