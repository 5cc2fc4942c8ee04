// Terminal tabs in Chromium against the real core: a local shell (output,
// size, resize, end), a folder that is gone, and remote shells over the test
// sshd (key and password accounts, one dialog for two terminals, a wrong
// password, cancel).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { isDeepStrictEqual } from "node:util";
import { mkdirSync, readFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { makeHome, quietFor, suiteRig, suiteSshd, until, scaled } from "../../../tests/browser/rig.mjs";

// The browser exposes the collector for the leak check of closed terminals.
const rig = suiteRig({ browserArgs: ["--js-flags=--expose-gc"] });

const project = (id, path, machineId = "local") => ({ id, name: path.split("/").pop() || path, path, machineId, color: "#4ea1d3" });
const seed = (projects, machines, tabs, settings = { theme: "dark", shell: "" }) => ({
  machines,
  projects,
  settings,
  chats: [],
  tabs: {
    tabs: tabs.map(([key, projectId]) => ({ key, kind: "terminal", projectId })),
    layout: { type: "group", id: "g1", keys: tabs.map(([k]) => k), active: tabs[0][0] },
    activeGroupId: "g1",
  },
});

export const screenText = (page, key) => page.locator(`[data-terminal-key="${key}"] .xterm-rows`).innerText();
/** Waits for the pattern in the terminal's rows, or in them joined (a long line wraps). */
const waitText = (page, key, pattern, ms = 8000) =>
  until(
    async () => {
      const text = await screenText(page, key).catch(() => "");
      return pattern.test(text) || pattern.test(text.replace(/\n/g, ""));
    },
    ms,
    `terminal text ${pattern}`,
  );
const typeLine = async (page, key, text) => {
  await page.locator(`[data-terminal-key="${key}"] .xterm`).click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
};
const spawnCalls = (app) => app.calls.filter((c) => c.cmd === "pty_spawn");

describe("local terminal", () => {
  it("runs a login shell in the folder, passes size and resize, and shows the end", async () => {
    const home = makeHome();
    const dir = home.folder("velto-term-");
    home.writeStore(seed([project("p1", dir)], [], [["t1", "p1"]]));
    await rig.withApp({ home }, async ({ app, page }) => {
      await until(() => spawnCalls(app).length === 1, 8000, "pty_spawn");
      const spawn = spawnCalls(app)[0].args;
      assert.equal(spawn.cwd, dir);
      assert.equal(spawn.shell, "");
      assert.equal(spawn.args, undefined);
      assert.ok(spawn.cols > 20 && spawn.rows > 5, JSON.stringify(spawn));
      await until(() => app.answers.some((a) => a.channel !== undefined), 8000, "first output");

      await typeLine(page, "t1", "printf 'uno%sdos\\n' -; pwd");
      await waitText(page, "t1", /uno-dos/);
      assert.match(await screenText(page, "t1"), new RegExp(dir.replace(/[/.]/g, "\\$&")));

      await typeLine(page, "t1", "stty size");
      await waitText(page, "t1", new RegExp(`^${spawn.rows} ${spawn.cols}$`, "m"));

      await page.setViewportSize({ width: 900, height: 600 });
      await until(() => app.calls.some((c) => c.cmd === "pty_resize"), 5000, "pty_resize");
      const resize = app.calls.filter((c) => c.cmd === "pty_resize").pop().args;
      assert.ok(resize.cols < spawn.cols && resize.rows < spawn.rows, JSON.stringify(resize));
      // The widget shows the rows of the last resize sent, and the core has answered it.
      const lastResize = () => app.calls.filter((c) => c.cmd === "pty_resize").pop();
      await until(
        async () => lastResize().args.rows === (await page.locator('[data-terminal-key="t1"] .xterm-rows > div').count()) && app.answers.some((a) => a.id === lastResize().id),
        5000,
        "the resize settled",
      );
      const last = lastResize().args;
      await typeLine(page, "t1", "clear; stty size");
      await waitText(page, "t1", new RegExp(`^${last.rows} ${last.cols}$`, "m"));

      await typeLine(page, "t1", "exit 3");
      await waitText(page, "t1", /\[proceso terminado\]/);
      assert.ok(app.answers.some((a) => a.event === "pty-exit" && a.payload.code === 3));
      await page.locator('.tab.exited[data-tab-key="t1"]').waitFor();
      // Keys after the end go nowhere.
      const writes = app.calls.filter((c) => c.cmd === "pty_write").length;
      await page.keyboard.type("x");
      await quietFor(200); // a look that no write goes out
      assert.equal(app.calls.filter((c) => c.cmd === "pty_write").length, writes);
      await app.screenshot("terminal-local.png");
    });
  });

  it("keeps the keys typed while the shell is starting and writes them once it runs", async () => {
    const home = makeHome();
    const dir = home.folder("velto-term-");
    home.writeStore(seed([project("p1", dir)], [], [["t1", "p1"]]));
    // The start of the shell is held back until the keys are typed, as a slow machine would.
    const init = () => {
      const handler = window.webkit.messageHandlers.velto;
      const post = handler.postMessage.bind(handler);
      const held = [];
      window.__releaseSpawns = () => held.splice(0).forEach(post);
      handler.postMessage = (text) => (text.includes('"cmd":"pty_spawn"') ? held.push(text) : post(text));
    };
    await rig.withApp({ home, open: { init } }, async ({ app, page }) => {
      await page.locator('[data-terminal-key="t1"] .xterm').waitFor();
      await typeLine(page, "t1", "echo early-$((40+2))");
      assert.equal(spawnCalls(app).length, 0, "typed before the shell started");
      await page.evaluate(() => window.__releaseSpawns());
      // The command ran: its answer, not only its echo, is on the screen.
      await waitText(page, "t1", /early-42/);
    });
  });

  it("shows the end of a program that ended before the page had the answer to its start", async () => {
    const home = makeHome();
    const dir = home.folder("velto-term-");
    home.writeStore(seed([project("p1", dir)], [], [["t1", "p1"]], { theme: "dark", shell: "/bin/true" }));
    // As on a busy machine: the program's end reaches the page before pty_spawn's answer does.
    const init = () => {
      const handler = window.webkit.messageHandlers.velto;
      const post = handler.postMessage.bind(handler);
      let spawn = null;
      handler.postMessage = (text) => {
        const call = JSON.parse(text);
        if (call.cmd === "pty_spawn") spawn = call.id;
        post(text);
      };
      let receive = null;
      let held = null;
      Object.defineProperty(window, "__veltoReceive", {
        configurable: true,
        set: (fn) => (receive = fn),
        get: () => (m) => {
          if (m && m.id === spawn && !held) return void (held = m);
          receive(m);
          if (m && m.event === "pty-exit" && held) {
            window.__answerAfterEnd = true;
            receive(held);
          }
        },
      });
    };
    await rig.withApp({ home, open: { init } }, async ({ app, page }) => {
      await waitText(page, "t1", /\[proceso terminado\]/);
      assert.ok(await page.evaluate(() => window.__answerAfterEnd), "the answer came after the end");
      await page.locator('.tab.exited[data-tab-key="t1"]').waitFor({ timeout: scaled(5000) });
      assert.equal(app.calls.filter((c) => c.cmd === "pty_kill").length, 0);
    });
  });

  it("comes back to the prompt after Ctrl+C stops a program whose output ended inside a sequence", async () => {
    const home = makeHome();
    const dir = home.folder("velto-term-");
    home.writeStore(seed([project("p1", dir)], [], [["t1", "p1"]]));
    await rig.withApp({ home }, async ({ app, page }) => {
      await until(() => app.answerOf("pty_spawn"), 8000, "shell");
      // As a flood does when the driver discards what it holds at the interrupt: the output
      // ends with an ESC, and the driver's echo "^C" follows it.
      await typeLine(page, "t1", "printf 'velto-%s\\033' cut; sleep 30");
      await waitText(page, "t1", /velto-cut/);
      await page.keyboard.press("Control+C");
      // Typed at once: on a busy machine the line reaches the terminal before the shell is back at
      // its prompt, and the shell then runs it without drawing it again ("# after-42").
      await typeLine(page, "t1", "echo after-$((40+2))");
      await waitText(page, "t1", /after-42$/m);
      assert.match(await screenText(page, "t1"), /velto-cut\^C/);
    });
  });

  it("lines up pasted emoji with modifiers where the shell's line editor counts them", async () => {
    const home = makeHome();
    const dir = home.folder("velto-term-");
    home.writeStore(seed([project("p1", dir)], [], [["t1", "p1"]], { theme: "dark", shell: "/bin/bash" }));
    await rig.withApp({ home, open: { env: { LANG: "C.UTF-8", LC_ALL: "C.UTF-8" } } }, async ({ app, page }) => {
      await typeLine(page, "t1", "PS1='$ '; echo ready-$((1+1))");
      await waitText(page, "t1", /^ready-2$/m);
      // Pasted between the quotes, the line editor redraws the rest of the line
      // and moves back over it by the widths it counts itself.
      await page.keyboard.type("printf %s ''");
      await page.keyboard.press("ArrowLeft");
      await page.locator('[data-terminal-key="t1"] .xterm-helper-textarea').evaluate((el, text) => {
        const data = new DataTransfer();
        data.setData("text/plain", text);
        el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      }, "🙂👍🏽");
      await page.keyboard.press("ArrowRight");
      await page.keyboard.type("; echo");
      await waitText(page, "t1", /^\$ printf %s '🙂👍🏽'; echo\s*$/m);
      await page.keyboard.press("Enter");
      await waitText(page, "t1", /^🙂👍🏽$/m);
    });
  });

  it("shows a shell that cannot start in red and keeps the tab", async () => {
    const home = makeHome();
    home.writeStore(seed([project("p1", "/nonexistent/velto-gone")], [], [["t1", "p1"]]));
    await rig.withApp({ home }, async ({ app }) => {
      // What happened, in Spanish, and below it what the system said.
      await waitText(app.page, "t1", /No se pudo iniciar el shell: La carpeta \/nonexistent\/velto-gone ya no existe: ¿la moviste o la borraste\?/);
      await waitText(app.page, "t1", /failed to spawn \S+: \/nonexistent\/velto-gone: No such file or directory/);
      assert.equal(await app.page.locator(".tab").count(), 1);
      assert.equal(spawnCalls(app).length, 1);
    });
  });

  it("kills the process when its tab is closed", async () => {
    const home = makeHome();
    home.writeStore(seed([project("p1", "/tmp")], [], [["t1", "p1"]]));
    await rig.withApp({ home }, async ({ app }) => {
      await until(() => app.answerOf("pty_spawn"), 8000, "spawn answer");
      const id = app.answerOf("pty_spawn").ok;
      await typeLine(app.page, "t1", "echo ready");
      await waitText(app.page, "t1", /^ready$/m);
      await app.page.locator('[data-tab-key="t1"] .tab-close').click();
      await until(() => app.calls.some((c) => c.cmd === "pty_kill" && c.args.id === id), 3000, "pty_kill");
      await until(() => app.answers.some((a) => a.event === "pty-exit" && a.payload.id === id), 5000, "pty-exit after close");
    });
  });
});

// Feeds the terminal's own channel from inside the page, as the shell would
// hand it a flood as fast as the widget's flow control lets it in: `lines`
// numbered lines, each coloured by its number, then END-42. Answers how many
// times the rows were redrawn and how long it took until END-42 was on screen.
const flood = (page, channel, lines) =>
  page.evaluate(
    async ([channel, lines]) => {
      const rows = document.querySelector('[data-terminal-key="t1"] .xterm-rows');
      let redraws = 0;
      const seen = new MutationObserver(() => redraws++);
      seen.observe(rows, { childList: true, subtree: true, characterData: true });
      const text = [];
      for (let n = 1; n <= lines; n++) text.push(`\x1b[${31 + (n % 7)}m${n}\x1b[0m\r\n`);
      const bytes = new TextEncoder().encode(text.join("") + "END-42");
      const start = performance.now();
      for (let at = 0; at < bytes.length; at += 256 * 1024) {
        const part = bytes.subarray(at, at + 256 * 1024);
        let raw = "";
        for (let i = 0; i < part.length; i++) raw += String.fromCharCode(part[i]);
        window.__veltoReceive({ channel, bytes: btoa(raw) });
        if (window.__veltoBacklog() !== "") await window.__veltoDrained(channel);
      }
      await new Promise((done) => {
        const check = () => (rows.innerText.includes("END-42") ? done() : setTimeout(check, 5));
        check();
      });
      seen.disconnect();
      return { redraws, ms: performance.now() - start };
    },
    [channel, lines],
  );

/** The numbers and colour classes of the terminal's rows in sight. */
const shownRows = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-terminal-key="t1"] .xterm-rows > div')].map((row) => ({
      text: row.textContent.trim(),
      colour: row.querySelector("span")?.className ?? "",
    })),
  );

/** Scrolls the terminal up a page at a time (Shift+PageUp) past its 10,000 lines of scroll-back. */
const scrollToTop = async (page) => {
  await page.locator('[data-terminal-key="t1"] .xterm-helper-textarea').focus();
  const pages = Math.ceil(10100 / ((await shownRows(page)).length - 1)) + 2;
  for (let i = 0; i < pages; i++) await page.keyboard.press("Shift+PageUp");
  let before = null;
  await until(async () => {
    const first = (await shownRows(page))[0].text;
    const still = first === before;
    before = first;
    await quietFor(100);
    return still;
  }, 10000, "the top of the scroll-back");
};

describe("a flood of output", () => {
  it("is drawn in few frames while it is behind, and the screen and scroll-back end whole and in order", async () => {
    const home = makeHome();
    home.writeStore(seed([project("p1", "/tmp")], [], [["t1", "p1"]]));
    await rig.withApp({ home }, async ({ app, page }) => {
      await until(() => app.answerOf("pty_spawn"), 8000, "shell");
      await typeLine(page, "t1", "stty -echo; echo ready");
      await waitText(page, "t1", /^ready$/m);
      const channel = Number(spawnCalls(app)[0].args.onData.split(":")[1]);
      const lines = 300000;
      const { redraws, ms } = await flood(page, channel, lines);
      // A frame about every 200 ms while behind, not one at every display frame (60 a second).
      console.log(`flood of ${lines} lines: ${redraws} redraws in ${Math.round(ms)} ms`);
      assert.ok(redraws <= ms / 200 + 15, `${redraws} redraws in ${Math.round(ms)} ms`);
      const rows = await shownRows(page);
      const last = rows.findIndex((r) => r.text === "END-42");
      assert.ok(last > 10, JSON.stringify(rows.slice(-3)));
      rows.slice(0, last).forEach((r, i) => {
        const n = lines - last + 1 + i;
        assert.equal(r.text, String(n));
        assert.match(r.colour, new RegExp(`xterm-fg-${1 + (n % 7)}\\b`), `row of ${n}`);
      });
      // The scroll-back's first line is the one 10000 lines above the screen's first.
      await scrollToTop(page);
      const top = await shownRows(page);
      top.slice(0, 20).forEach((r, i) => assert.equal(r.text, String(lines - last + 1 - 10000 + i)));
    });
  });
});

describe("a scroll-back at rest", () => {
  it("keeps only what its lines hold, and reads, grows, reflows and scrolls on whole", async () => {
    const home = makeHome();
    home.writeStore(seed([project("p1", "/tmp")], [], [["t1", "p1"]]));
    await rig.withApp({ home, open: { viewport: { width: 1200, height: 420 } } }, async ({ app, page }) => {
      await until(() => app.answerOf("pty_spawn"), 8000, "shell");
      const cdp = await page.context().newCDPSession(page);
      // The memory behind typed arrays: xterm.js's lines.
      const lineMemory = async () => {
        await page.evaluate(() => window.gc());
        return (await cdp.send("Runtime.getHeapUsage")).backingStorageSize;
      };
      await typeLine(page, "t1", "PS1='$ '; seq 1 12000; echo seq-done");
      await waitText(page, "t1", /^seq-done$/m, 15000);
      const full = await lineMemory();
      // Left to rest, the 10,000 short lines give back most of their cells (12 bytes each, ~150 a line).
      await until(async () => full - (await lineMemory()) > 10e6, 15000, "the scroll-back made smaller");

      // Read back: the top of the scroll-back, each line whole.
      await scrollToTop(page);
      const top = Number((await shownRows(page))[0].text);
      (await shownRows(page)).slice(0, 10).forEach((r, i) => assert.equal(r.text, String(top + i)));

      // Taller: lines of the scroll-back come back on screen, and what is written over them shows.
      const rows = (await shownRows(page)).length;
      await page.setViewportSize({ width: 1200, height: 800 });
      await until(async () => (await shownRows(page)).length > rows + 5, 5000, "more rows");
      // Written cell by cell over the top row, the cursor put back after.
      await typeLine(page, "t1", "printf '\\033[s\\033[6;1Hwritten-over\\033[u'; echo wrote");
      await waitText(page, "t1", /^wrote$/m);
      assert.ok((await shownRows(page)).some((r) => r.text === "written-over"), "the row written over");

      // Narrower: every line is reflowed whole, then the screen still runs what is typed.
      await typeLine(page, "t1", "seq 12001 12400");
      await waitText(page, "t1", /^12400$/m);
      await page.setViewportSize({ width: 700, height: 800 });
      await until(async () => app.calls.some((c) => c.cmd === "pty_resize" && c.args.cols < 80), 5000, "narrower");
      await page.mouse.wheel(0, -2000);
      await until(async () => {
        const r = (await shownRows(page)).map((x) => x.text).filter((t) => /^\d+$/.test(t)).map(Number);
        return r.length > 10 && r.every((n, i) => i === 0 || n === r[i - 1] + 1);
      }, 5000, "consecutive lines after the reflow");

      // And a flood that recycles the made-smaller lines ends whole.
      await typeLine(page, "t1", "seq 20001 40000");
      await waitText(page, "t1", /^40000$/m, 15000);
      const end = (await shownRows(page)).map((x) => x.text).filter((t) => /^\d+$/.test(t)).map(Number);
      assert.ok(end.length > 10);
      end.forEach((n, i) => assert.equal(n, 40000 - end.length + 1 + i));
    });
  });
});

// Counts, from the page's start, the work it schedules: animation frames,
// timers and size-observer callbacks.
const countWork = () => {
  const c = (window.__work = { frames: 0, timers: 0, resized: 0 });
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (f) => (c.frames++, raf(f));
  const timeout = window.setTimeout.bind(window);
  window.setTimeout = (f, ...a) => (c.timers++, timeout(f, ...a));
  const interval = window.setInterval.bind(window);
  window.setInterval = (f, ...a) => (c.timers++, interval(f, ...a));
  const RO = window.ResizeObserver;
  window.ResizeObserver = class extends RO {
    constructor(cb) {
      super((...a) => (c.resized++, cb(...a)));
    }
  };
};
const workNow = (page) => page.evaluate(() => ({ ...window.__work }));
const metrics = async (cdp) => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));

describe("terminals at rest and after closing", () => {
  it("keeps nothing running for restored tabs that were shown once and hidden, and fits one shown again", async () => {
    const keys = ["t1", "t2", "t3", "t4"];
    const home = makeHome();
    home.writeStore(seed([project("p1", "/tmp")], [], keys.map((k) => [k, "p1"])));
    await rig.withApp({ home, open: { init: countWork } }, async ({ app, page }) => {
      await until(() => app.answerOf("pty_spawn"), 8000, "first shell");
      // Each tab shown once, by click and by shortcut, with its terminal focused when it goes.
      await page.locator('[data-terminal-key="t1"] .xterm').click();
      await page.keyboard.press("Control+Shift+Digit2");
      await page.locator('[data-tab-key="t3"]').click();
      await page.locator('[data-terminal-key="t3"] .xterm').click();
      await page.keyboard.press("Control+Shift+Digit4");
      await page.locator('[data-tab-key="t1"]').click();
      await until(() => spawnCalls(app).length === 4, 8000, "four shells");
      await until(() => app.answers.filter((a) => a.channel !== undefined).length >= 4, 8000, "prompts");

      const hidden = ".tab-view[hidden] .terminal-host, .terminal-holder .terminal-host";
      const hiddenHosts = () => page.evaluate((sel) => {
        const hosts = [...document.querySelectorAll(sel)];
        return {
          hosts: hosts.length,
          focused: hosts.filter((h) => h.querySelector(".xterm-rows.xterm-focus")).length,
          moving: document.getAnimations().filter((a) => hosts.some((h) => h.contains(a.effect?.target))).length,
        };
      }, hidden);
      // Settled: the hidden hosts hold no focus and no animation, the shown terminal's cursor has
      // ended its blinking after its last focus (its end draws the cursor once more), and nothing
      // was scheduled for a moment.
      await until(async () => {
        const [held, work] = [await hiddenHosts(), await workNow(page)];
        if (held.hosts !== 3 || held.focused !== 0 || held.moving !== 0) return false;
        if (await page.locator(".xterm-cursor-blink").count()) return false;
        await quietFor(500);
        return isDeepStrictEqual(await workNow(page), work);
      }, 30000, "the restored tabs settled");
      assert.deepEqual(await hiddenHosts(), { hosts: 3, focused: 0, moving: 0 });

      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Performance.enable");
      const [work0, m0] = [await workNow(page), await metrics(cdp)];
      const calls0 = app.calls.length;
      await quietFor(2000); // the look at rest itself
      const [work1, m1] = [await workNow(page), await metrics(cdp)];
      assert.deepEqual(work1, work0, "frames, timers or size callbacks at rest");
      assert.equal(m1.LayoutCount - m0.LayoutCount, 0, "layouts at rest");
      assert.deepEqual(app.calls.slice(calls0).filter((c) => c.cmd.startsWith("pty_")), [], "terminal calls at rest");

      // A tab hidden while the window changed size takes the new size when it is shown.
      const t2 = app.answers.find((a) => a.id === spawnCalls(app)[1].id).ok;
      const resizes = app.calls.filter((c) => c.cmd === "pty_resize").length;
      await page.setViewportSize({ width: 820, height: 560 });
      await until(() => app.calls.filter((c) => c.cmd === "pty_resize").length > resizes, 5000, "the shown terminal resized");
      await page.locator('[data-tab-key="t2"]').click();
      await until(() => app.calls.some((c) => c.cmd === "pty_resize" && c.args.id === t2), 5000, "t2 resized when shown");
      const size = app.calls.filter((c) => c.cmd === "pty_resize" && c.args.id === t2).pop().args;
      await typeLine(page, "t2", "stty size");
      await waitText(page, "t2", new RegExp(`^${size.rows} ${size.cols}$`, "m"));
    });
  });
  it("blinks its cursor for a while after a key, then holds it lit with nothing moving", async () => {
    const home = makeHome();
    home.writeStore(seed([project("p1", "/tmp")], [], [["t1", "p1"]]));
    await rig.withApp({ home }, async ({ page }) => {
      const blinking = () => page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").length);
      await typeLine(page, "t1", "echo ready");
      await waitText(page, "t1", /^ready$/m);
      assert.equal(await blinking(), 1);
      await until(async () => (await blinking()) === 0, 16000, "the blink ends");
      assert.equal(await page.locator('[data-terminal-key="t1"] .xterm-cursor').count(), 1, "the cursor stays shown");
      await page.keyboard.type("x");
      await until(async () => (await blinking()) === 1, 3000, "a key wakes the blink");
    });
  });
});

describe("closed terminals", () => {
  it("gives back every widget, listener and node of a closed tab over twenty open and close rounds", async () => {
    const home = makeHome();
    home.writeStore(seed([project("p1", "/tmp")], [], [["t1", "p1"]]));
    await rig.withApp({ home }, async ({ app, page }) => {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Performance.enable");
      const spawned = () => app.answers.filter((a) => typeof a.ok === "number" && spawnCalls(app).some((c) => c.id === a.id)).length;
      const hosts = () => page.locator(".terminal-host").count();
      // The DOM node and listener counts after a collection.
      const counts = async () => {
        await page.evaluate(() => (window.gc(), window.gc()));
        const m = await metrics(cdp);
        return { nodes: m.Nodes, listeners: m.JSEventListeners };
      };
      // A quiet point: what a close leaves for a moment (a row, a tooltip, a widget
      // the engine lets go on a later task) is gone once the counts hold still; a leak stays.
      const quiet = async () => {
        let last = await counts();
        for (let same = 0, stop = Date.now() + scaled(10000); same < 3 && Date.now() < stop; ) {
          await new Promise((r) => setTimeout(r, 200));
          const now = await counts();
          same = now.nodes === last.nodes && now.listeners === last.listeners ? same + 1 : 0;
          last = now;
        }
      };
      // What the page's objects hold at a quiet point, from a heap snapshot:
      // compiled code, which grows as functions warm up, is left out.
      const measure = async () => {
        await quiet();
        const chunks = [];
        const take = (e) => chunks.push(e.chunk);
        cdp.on("HeapProfiler.addHeapSnapshotChunk", take);
        await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
        cdp.off("HeapProfiler.addHeapSnapshotChunk", take);
        const snap = JSON.parse(chunks.join(""));
        const fields = snap.snapshot.meta.node_fields;
        const types = snap.snapshot.meta.node_types[0];
        const [type, size] = [fields.indexOf("type"), fields.indexOf("self_size")];
        const held = new Set(["object", "closure", "array", "string", "concatenated string", "native"]);
        let bytes = 0;
        for (let i = 0; i < snap.nodes.length; i += fields.length) if (held.has(types[snap.nodes[i + type]])) bytes += snap.nodes[i + size];
        const m = await metrics(cdp);
        return { bytes, nodes: m.Nodes, listeners: m.JSEventListeners };
      };
      const open = async () => {
        const n = spawned();
        await page.locator('button[title^="Otra terminal en"]').first().click();
        await until(() => spawned() > n, 8000, "the new shell");
        const key = await page.evaluate(() => document.querySelector(".tab.active").dataset.tabKey);
        await waitText(page, key, /\S/);
        return key;
      };
      const close = async (key) => {
        await page.locator(`[data-tab-key="${key}"] .tab-close`).click();
        await until(async () => (await hosts()) === 1, 5000, "tab closed");
      };
      await until(() => spawned() === 1, 8000, "first shell");
      for (let i = 0; i < 4; i++) await close(await open());
      const start = await measure();
      const key = await open();
      const oneOpen = (await measure()).bytes - start.bytes;
      await close(key);
      for (let i = 0; i < 20; i++) await close(await open());
      // Every closed tab's shell has ended (its exit is the last the page hears of it).
      const closedIds = () => app.calls.filter((c) => c.cmd === "pty_kill").map((c) => c.args.id);
      await until(() => closedIds().every((id) => app.answers.some((a) => a.event === "pty-exit" && a.payload.id === id)), 10000, "the closed shells ended");
      // A close may leave something for longer than a quiet point; a leak stays.
      let end = await measure();
      for (const stop = Date.now() + scaled(5000); end.nodes > start.nodes && Date.now() < stop; ) end = await measure();
      assert.ok(end.nodes <= start.nodes, `DOM nodes ${start.nodes} -> ${end.nodes}`);
      assert.ok(end.listeners <= start.listeners, `event listeners ${start.listeners} -> ${end.listeners}`);
      // Twenty kept terminals would hold twenty times one open one.
      assert.ok(end.bytes - start.bytes < oneOpen, `objects grew by ${end.bytes - start.bytes} bytes; one open terminal holds ${oneOpen}`);
      // Every shell but the first one's ended with its tab.
      const killed = new Set(app.calls.filter((c) => c.cmd === "pty_kill").map((c) => c.args.id));
      const ids = spawnCalls(app).map((c) => app.answers.find((a) => a.id === c.id).ok);
      assert.deepEqual(ids.filter((id) => !killed.has(id)), [ids[0]]);
    });
  });
});

describe("remote terminals", () => {
  const fixture = suiteSshd();

  /** The app with its harness run as the fixture's client account. */
  const remoteApp = (store, fn) => rig.withClientApp(fixture.env, store, fn);

  it("opens the folder over the shared connection on a key account", async (t) => {
    const sshd = fixture.env;
    if (!sshd) return t.skip("no sshd fixture here");
    const m = { id: "m1", name: "Llave", target: sshd.VELTO_SSHD_KEY_USER + "@127.0.0.1", port: Number(sshd.VELTO_SSHD_PORT) };
    const folder = join(sshd.VELTO_SSHD_KEY_HOME, "it's here");
    mkdirSync(folder, { recursive: true });
    execFileSync("chown", ["-R", `${sshd.VELTO_SSHD_KEY_USER}:`, folder]);
    await remoteApp(seed([project("p1", "~/it's here", "m1")], [m], [["r1", "p1"]]), async ({ app }) => {
      await until(() => spawnCalls(app).length === 1, 15000, "remote pty_spawn");
      const spawn = spawnCalls(app)[0].args;
      const control = app.answerOf("ssh_control_opts").ok;
      assert.equal(spawn.shell, "ssh");
      assert.equal(spawn.cwd, undefined);
      assert.deepEqual(spawn.args, [...control, "-t", "-p", sshd.VELTO_SSHD_PORT, m.target, "cd ~/'it'\\''s here' && exec $SHELL -l"]);
      await typeLine(app.page, "r1", "pwd; whoami");
      await waitText(app.page, "r1", new RegExp("^" + sshd.VELTO_SSHD_KEY_USER + "$", "m"), 15000);
      assert.match(await screenText(app.page, "r1"), /it's here/);
      assert.equal(await app.page.locator(".password-dialog").count(), 0);
      await app.screenshot("terminal-remote.png");
    });
  });

  it("says so when its folder is gone from the machine, and the sidebar marks the project", async (t) => {
    const sshd = fixture.env;
    if (!sshd) return t.skip("no sshd fixture here");
    const m = { id: "m1", name: "Llave", target: sshd.VELTO_SSHD_KEY_USER + "@127.0.0.1", port: Number(sshd.VELTO_SSHD_PORT) };
    await remoteApp(seed([project("p1", "~/velto-gone-remote", "m1")], [m], [["r1", "p1"]]), async ({ app }) => {
      await waitText(app.page, "r1", /La carpeta ~\/velto-gone-remote ya no existe en Llave: ¿la moviste o la borraste\?/, 20000);
      await app.page.locator('.project-row[data-project-id="p1"] .folder-gone-sign').waitFor({ timeout: scaled(5000) });
    });
  });

  it("starts PowerShell with the encoded folder script on a Windows machine", async (t) => {
    const sshd = fixture.env;
    if (!sshd) return t.skip("no sshd fixture here");
    const m = { id: "m1", name: "Windows", target: sshd.VELTO_SSHD_WIN_USER + "@127.0.0.1", port: Number(sshd.VELTO_SSHD_PORT) };
    await remoteApp(seed([project("p1", "C:/Users/ana/it’s", "m1")], [m], [["w1", "p1"]]), async ({ app }) => {
      await until(() => spawnCalls(app).length === 1, 15000, "windows pty_spawn");
      const spawn = spawnCalls(app)[0].args;
      assert.equal(app.answerOf("ssh_connect").ok.os, "windows");
      assert.equal(spawn.command, undefined);
      const line = spawn.args[spawn.args.length - 1];
      assert.deepEqual(spawn.args.slice(-5, -1), ["-t", "-p", sshd.VELTO_SSHD_PORT, m.target]);
      // The stand-in shell records the command line it was given, then ends.
      await waitText(app.page, "w1", /\[proceso terminado\]/, 15000);
      const log = readFileSync(join(sshd.VELTO_SSHD_WIN_RECORDS, "commands.log"), "utf8").split("\n");
      assert.ok(log.includes(line), "the remote shell got the PowerShell line as sent");
      const script = Buffer.from(line.split(" ").pop(), "base64").toString("utf16le");
      assert.equal(
        script,
        "$p = 'C:/Users/ana/it’’s'\nif ($p.StartsWith('~')) { $p = $HOME + $p.Substring(1) }\nSet-Location -LiteralPath $p",
      );
    });
  });

  it("asks once for the password of two terminals, says when it is wrong, and fails a cancel in red", async (t) => {
    const sshd = fixture.env;
    if (!sshd) return t.skip("no sshd fixture here");
    const password = readFileSync(sshd.VELTO_SSHD_PASSWORD_FILE, "utf8").trim();
    const m = { id: "m1", name: "Servidor", target: sshd.VELTO_SSHD_PASS_USER + "@127.0.0.1", port: Number(sshd.VELTO_SSHD_PORT) };
    const store = () => {
      const s = seed([project("p1", "~", "m1")], [m], [["r1", "p1"], ["r2", "p1"]]);
      s.tabs.layout = {
        type: "split", id: "s1", dir: "row", sizes: [0.5, 0.5],
        children: [{ type: "group", id: "g1", keys: ["r1"], active: "r1" }, { type: "group", id: "g2", keys: ["r2"], active: "r2" }],
      };
      return s;
    };
    const cancelled = /No se pudo iniciar el shell: No se conectó con velto-test-pass@127\.0\.0\.1: se canceló la contraseña\./;

    // First a wrong password, then cancel: both terminals fail in red, nothing is started.
    await remoteApp(store(), async ({ app }) => {
      const { page } = app;
      const dialog = page.locator(".password-dialog");
      await dialog.waitFor({ timeout: scaled(15000) });
      assert.equal(await dialog.locator(".dialog-title").textContent(), "Conectar con Servidor");
      assert.equal(app.calls.filter((c) => c.cmd === "ssh_connect").length, 1, "one attempt for both terminals");
      await dialog.getByLabel("Contraseña").fill("not-the-password");
      await dialog.getByRole("button", { name: "Conectar" }).click();
      await until(async () => (await dialog.locator(".dialog-error").textContent().catch(() => "")) === "Contraseña incorrecta.", 15000, "wrong password text");
      // Handed over, the password is not kept in the field either.
      assert.equal(await dialog.getByLabel("Contraseña").inputValue(), "");
      assert.ok(await dialog.getByRole("button", { name: "Conectar" }).isDisabled());
      await app.screenshot("password-wrong.png");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await waitText(page, "r1", cancelled);
      await waitText(page, "r2", cancelled);
      assert.equal(spawnCalls(app).length, 0);
    });

    // Then the right one: one dialog, both terminals start.
    await remoteApp(store(), async ({ app }) => {
      const { page } = app;
      const dialog = page.locator(".password-dialog");
      await dialog.waitFor({ timeout: scaled(15000) });
      assert.equal(await dialog.getByLabel("Contraseña").inputValue(), "");
      await dialog.getByLabel("Contraseña").fill(password);
      await dialog.getByRole("button", { name: "Conectar" }).click();
      await dialog.waitFor({ state: "detached", timeout: scaled(15000) });
      await until(() => spawnCalls(app).length === 2, 15000, "both terminals spawn");
      assert.equal(app.calls.filter((c) => c.cmd === "ssh_connect").length, 2, "one try without and one with the password");
      // The keyboard goes back to the terminal of the active group, without a click.
      await until(
        () => page.evaluate(() => !!document.activeElement?.closest('[data-view-key="r1"]')?.querySelector(".xterm")),
        5000,
        "focus back in the terminal",
      );
      await page.keyboard.type("echo focus-$((40+2))");
      await page.keyboard.press("Enter");
      await waitText(page, "r1", /^focus-42$/m, 15000);
      for (const key of ["r1", "r2"]) {
        await typeLine(page, key, "whoami");
        await waitText(page, key, new RegExp("^" + sshd.VELTO_SSHD_PASS_USER + "$", "m"), 15000);
      }
      assert.ok(!JSON.stringify(spawnCalls(app)).includes(password), "the password goes to ssh_connect only");
    });
  });
});
