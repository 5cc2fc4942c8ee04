// The built page in Chromium against the real core (velto-harness): start-up
// and restoring tabs, splitting, moving and closing tabs, the theme, and
// stored files that cannot be read.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { atRest, makeHome, openApp, quietFor, scaled, suiteRig, until } from "./rig.mjs";

const P1 = { id: "11111111-1111-4111-8111-111111111111", name: "velto", path: "/tmp", machineId: "local", color: "#5c7cfa" };
const P2 = { id: "22222222-2222-4222-8222-222222222222", name: "api", path: "/srv/api", color: "#7fb069" };
const M1 = { id: "33333333-3333-4333-8333-333333333333", name: "Servidor", target: "ana@servidor", port: 2222 };

const stored = () => ({
  machines: [M1],
  projects: [P1, P2, { id: "44444444-4444-4444-8444-444444444444", name: "remoto", path: "/home/ana/web", machineId: M1.id, color: "#c96bb0" }],
  settings: { theme: "dark" },
  chats: [],
  tabs: {
    tabs: [
      { key: "t1", kind: "terminal", projectId: P1.id },
      { key: "c1", kind: "chat", projectId: P2.id, agent: "claude", resume: "conv-1" },
      { key: "gone", kind: "terminal", projectId: "deleted-project" },
      { key: "b1", kind: "brain", projectId: "" },
    ],
    layout: {
      type: "split",
      id: "s1",
      dir: "row",
      sizes: [0.5, 0.25, 0.25],
      children: [
        { type: "group", id: "gA", keys: ["t1", "c1"], active: "c1" },
        { type: "group", id: "gB", keys: ["gone"], active: "gone" },
        { type: "group", id: "gC", keys: ["b1"], active: "b1" },
      ],
    },
    activeGroupId: "gC",
  },
});

const rig = suiteRig();

/** Opens the app over a fresh home with `velto.json` seeded; closes both after `fn`. */
const withApp = (store, fn, open) => rig.withApp({ store, open }, ({ app, home }) => fn(app, home));
/** Until the stored workspace is read: the page beneath the loading screen is drawn from the start. */
const loaded = (page) => page.locator(".loading-screen").waitFor({ state: "detached", timeout: scaled(30000) });

const groupCount = (page) => page.locator(".group").count();
const tabTitles = (page, groupIndex) => page.locator(".group").nth(groupIndex).locator(".tab .tab-title").allTextContents();
const savedTabs = (home) => {
  const text = home.readStore();
  return text ? JSON.parse(text).tabs : undefined;
};

describe("start-up", () => {
  it("loads the stored workspace through the real store and restores the tabs", async () => {
    await withApp(stored(), async (app, home) => {
      const { page } = app;
      await page.locator(".tab").first().waitFor();
      // The host name comes from the core.
      const host = app.answerOf("local_hostname");
      assert.ok(host && "ok" in host, "local_hostname answered: " + JSON.stringify(host));
      await until(async () => (await page.locator(".machine-name").first().textContent()) === host.ok, 3000, "host name");
      // The tab of the deleted project is gone and its group collapsed.
      assert.equal(await groupCount(page), 2);
      assert.deepEqual(await tabTitles(page, 0), ["velto", "api"]);
      assert.deepEqual(await tabTitles(page, 1), ["Dezivaz"]);
      // The saved active group and each group's active tab come back.
      assert.match(await page.locator(".group").nth(1).locator(".tabs").getAttribute("class"), /focused/);
      assert.equal(await page.locator(".group").nth(0).locator(".tab.active .tab-title").textContent(), "api");
      // The active tab of each group shows its view.
      await page.locator(".group").nth(0).locator(".tab-view:not([hidden]) .chat-view").waitFor();
      // Remote machine and its project in the sidebar.
      assert.equal(await page.locator(".machine-name").nth(1).textContent(), "Servidor");
      assert.equal(await page.locator(".machine").nth(1).locator(".machine-header").getAttribute("title"), "ssh ana@servidor -p 2222");
      await app.screenshot("startup-dark.png");

      // The first tab save writes the cleaned tabs back to velto.json.
      const saved = await until(() => {
        const t = savedTabs(home);
        return t && t.tabs.length === 3 ? t : null;
      }, 4000, "tabs saved");
      assert.deepEqual(saved.tabs.map((t) => t.key), ["t1", "c1", "b1"]);
      assert.equal(saved.tabs[1].resume, "conv-1");
      assert.equal(saved.layout.children.length, 2);
      // Nothing stored was lost or changed by the start (a chat may give a project its brain folder).
      const file = JSON.parse(home.readStore());
      assert.deepEqual(file.projects.map((p) => [p.id, p.name, p.path]), stored().projects.map((p) => [p.id, p.name, p.path]));
    });
  });

  it("starts empty without a store file and becomes interactive", async () => {
    await withApp(undefined, async (app, home) => {
      const { page } = app;
      await page.getByText("No hay ningún proyecto abierto").waitFor();
      await page.getByText("Elige un proyecto en la barra lateral para abrir un chat").waitFor();
      assert.equal(await page.locator(".tabs.focused").count(), 0);
      await loaded(page);
      await until(() => app.calls.some((c) => c.cmd === "local_chats_prune"), 4000, "prune after start");
      await app.screenshot("empty.png");
      await page.getByText("◎ Dezivaz").click();
      await page.locator(".tab[data-kind=brain]").waitFor();
      assert.equal(await page.locator(".tab .tab-title").textContent(), "Dezivaz");
      await until(() => savedTabs(home)?.tabs.length === 1, 4000, "brain tab saved");
    });
  });
});

describe("while the store is read", () => {
  it("the window says it is loading and takes no click; then the brain is the first project's", async () => {
    // The page's store reads are held until the click has been made.
    const hold = () => {
      const handler = window.webkit.messageHandlers.velto;
      const send = handler.postMessage;
      const held = [];
      let release = false;
      handler.postMessage = (text) => (!release && JSON.parse(text).cmd === "plugin:store|get" ? held.push(text) : send(text));
      window.__releaseStore = () => {
        release = true;
        for (const text of held.splice(0)) send(text);
      };
    };
    const seed = { ...stored(), tabs: undefined };
    await withApp(seed, async (app) => {
      const { page } = app;
      const screen = page.locator(".loading-screen");
      await screen.waitFor();
      assert.equal(await screen.getByRole("status").textContent(), "Cargando tus proyectos y ajustes…");
      await atRest(page);
      await app.screenshot("loading.png");
      // A click on the brain button while the store is read reaches the loading screen, not the button.
      const box = await page.getByText("◎ Dezivaz").boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await page.keyboard.press("Control+Shift+KeyT");
      await page.evaluate(() => window.__releaseStore());
      await screen.waitFor({ state: "detached" });
      await quietFor(300);
      assert.equal(await page.locator(".tab").count(), 0, "nothing was opened meanwhile");
      await page.getByText("◎ Dezivaz").click();
      await page.locator(".tab[data-kind=brain]").waitFor();
      assert.equal(await page.locator(".tab[data-kind=brain] .tab-title").textContent(), P1.name);
      await page.locator(".brain-view").waitFor();
      assert.equal(await page.locator(".tab[data-kind=brain]").count(), 1);
    }, { init: hold });
  });
});

describe("tabs and splits", () => {
  it("splits, moves and closes tabs with buttons, shortcuts and drags", async () => {
    const seed = stored();
    seed.tabs = {
      tabs: [{ key: "t1", kind: "terminal", projectId: P1.id }],
      layout: { type: "group", id: "g1", keys: ["t1"], active: "t1" },
      activeGroupId: "g1",
    };
    await withApp(seed, async (app, home) => {
      const { page } = app;
      await page.locator(".tab").first().waitFor();
      // "+" adds a terminal to the group; the split button opens one on the right.
      await page.locator(".tabs .icon-btn", { hasText: "+" }).click();
      assert.deepEqual(await tabTitles(page, 0), ["velto", "velto"]);
      await page.locator(".split-btn").click();
      assert.equal(await groupCount(page), 2);
      // Ctrl+Shift+L: a chat on the right of the active group.
      await page.keyboard.press("Control+Shift+KeyL");
      assert.equal(await groupCount(page), 3);
      assert.equal(await page.locator(".group").nth(2).locator(".tab").getAttribute("data-kind"), "chat");
      // Ctrl+Shift+T in a chat opens another chat of the same project.
      await page.keyboard.press("Control+Shift+KeyT");
      assert.deepEqual(await page.locator(".group").nth(2).locator(".tab").evaluateAll((ts) => ts.map((t) => t.dataset.kind)), ["chat", "chat"]);
      // Ctrl+Shift+1 activates the first tab of the active group; Ctrl+Shift+5 does nothing.
      await page.keyboard.press("Control+Shift+Digit1");
      assert.equal(await page.locator(".group").nth(2).locator(".tab").first().getAttribute("class"), "tab active");
      await page.keyboard.press("Control+Shift+Digit5");
      await app.screenshot("split-three.png");

      // Drag the second chat onto the first group's tab bar, before its first tab.
      const from = await page.locator(".group").nth(2).locator(".tab").nth(1).boundingBox();
      const to = await page.locator(".group").nth(0).locator(".tab").first().boundingBox();
      await page.mouse.move(from.x + 10, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(from.x + 13, from.y + from.height / 2); // under 5 px: still a press
      assert.equal(await page.locator(".drag-ghost").count(), 0);
      await page.mouse.move(to.x + 4, to.y + to.height / 2, { steps: 8 });
      await page.locator(".drop-marker").waitFor();
      await page.locator(".drag-ghost").waitFor();
      await app.screenshot("drag-tab.png");
      await page.mouse.up();
      assert.deepEqual(await page.locator(".group").nth(0).locator(".tab").evaluateAll((ts) => ts.map((t) => t.dataset.kind)), ["chat", "terminal", "terminal"]);

      // Drag the first group's chat to the bottom edge of the middle group's content.
      const chat = await page.locator(".group").nth(0).locator(".tab").first().boundingBox();
      const content = await page.locator(".group").nth(1).locator(".content").boundingBox();
      await page.mouse.move(chat.x + 10, chat.y + chat.height / 2);
      await page.mouse.down();
      await page.mouse.move(content.x + content.width / 2, content.y + content.height * 0.95, { steps: 10 });
      await page.locator(".drop-overlay.zone-bottom").waitFor();
      await page.mouse.up();
      assert.equal(await groupCount(page), 4);
      assert.equal(await page.locator(".split.col").count(), 1);

      // Escape ends a drag without a move.
      const t = await page.locator(".group").nth(0).locator(".tab").first().boundingBox();
      await page.mouse.move(t.x + 10, t.y + t.height / 2);
      await page.mouse.down();
      await page.mouse.move(content.x + 20, content.y + 40, { steps: 6 });
      await page.keyboard.press("Escape");
      await page.mouse.up();
      assert.equal(await groupCount(page), 4);

      // Close everything: close buttons, middle click and Ctrl+Shift+W.
      await page.locator(".tab-close").first().click();
      const middle = await page.locator(".tab").first().boundingBox();
      await page.mouse.click(middle.x + 20, middle.y + middle.height / 2, { button: "middle" });
      while ((await page.locator(".tab").count()) > 0) {
        await page.locator(".tab").first().click();
        await page.keyboard.press("Control+Shift+KeyW");
      }
      assert.equal(await groupCount(page), 1);
      await page.getByText("No hay ningún proyecto abierto").waitFor();
      await until(() => savedTabs(home)?.tabs.length === 0, 4000, "empty tabs saved");
      assert.equal(savedTabs(home).layout.type, "group");
    });
  });

  it("resizes a split with its divider, keeping each side at least a tenth and at least the smallest group", async () => {
    const seed = stored();
    seed.tabs = {
      tabs: [
        { key: "a", kind: "terminal", projectId: P1.id },
        { key: "b", kind: "terminal", projectId: P1.id },
      ],
      layout: { type: "split", id: "s", dir: "row", sizes: [0.5, 0.5], children: [
        { type: "group", id: "ga", keys: ["a"], active: "a" },
        { type: "group", id: "gb", keys: ["b"], active: "b" },
      ] },
      activeGroupId: "ga",
    };
    await withApp(seed, async (app, home) => {
      const { page } = app;
      await page.locator(".split-divider").waitFor();
      const d = await page.locator(".split-divider").boundingBox();
      await page.mouse.move(d.x, d.y + 200);
      await page.mouse.down();
      await page.mouse.move(d.x + 2000, d.y + 200, { steps: 5 });
      await page.mouse.up();
      // The right side stops at a tenth of the split, or at the smallest group (220 px) when that is more.
      const least = Math.max(0.1, 220 / (await page.locator(".split").evaluate((el) => el.clientWidth)));
      const saved = await until(() => {
        const t = savedTabs(home);
        return t && t.layout.sizes && Math.abs(t.layout.sizes[1] - least) < 1e-6 ? t : null;
      }, 4000, "sizes saved");
      assert.ok(Math.abs(saved.layout.sizes[0] - (1 - least)) < 1e-6);
      await page.locator(".split-divider").dblclick();
      await until(() => Math.abs((savedTabs(home)?.layout.sizes?.[0] ?? 0) - 0.5) < 1e-6, 4000, "sizes evened");
    });
  });
});

describe("theme", () => {
  it("follows the stored theme, and the system while the theme is system", async () => {
    const seed = stored();
    seed.settings = { theme: "light" };
    await withApp(seed, async (app) => {
      const { page } = app;
      await loaded(page);
      await until(async () => (await page.locator(".app").getAttribute("data-theme")) === "light", 4000, "light theme");
      const bg = await page.locator(".app").evaluate((el) => getComputedStyle(el).backgroundColor);
      assert.equal(bg, "rgb(250, 250, 250)");
      const panel = await page.locator(".chat-ui").first().evaluate((el) => getComputedStyle(el).getPropertyValue("--surface").trim());
      assert.match(panel, /oklch\(100% 0 0\)/);
      await until(() => app.calls.some((c) => c.cmd === "plugin:window|set_theme" && c.args.value === "light"), 3000, "set_theme light");
      // With a light stored theme the system going dark changes nothing.
      await page.emulateMedia({ colorScheme: "dark" });
      await quietFor(100); // a look that the theme does not change
      assert.equal(await page.locator(".app").getAttribute("data-theme"), "light");
      await app.screenshot("startup-light.png");
    }, { colorScheme: "light" });

    const seed2 = stored();
    seed2.settings = { theme: "system" };
    await withApp(seed2, async (app) => {
      const { page } = app;
      await loaded(page);
      await until(async () => (await page.locator(".app").getAttribute("data-theme")) === "dark", 4000, "system dark");
      await page.emulateMedia({ colorScheme: "light" });
      await until(async () => (await page.locator(".app").getAttribute("data-theme")) === "light", 4000, "follows system");
      const border = await page.locator(".sidebar").evaluate((el) => getComputedStyle(el).borderRightColor);
      assert.equal(border, "rgb(220, 223, 228)");
      assert.ok(app.calls.some((c) => c.cmd === "plugin:window|set_theme" && c.args.value === null));
    });
  });

  it("opens the settings dialog in the panel look and closes it with Escape", async () => {
    await withApp(stored(), async (app) => {
      const { page } = app;
      await page.locator(".tab").first().waitFor();
      await page.getByText("⚙ Ajustes").click();
      await page.locator(".settings-dialog").waitFor();
      const radius = await page.locator(".settings-dialog").evaluate((el) => getComputedStyle(el).borderRadius);
      assert.equal(radius, "14px");
      await atRest(page);
      await app.screenshot("settings-dialog.png");
      await page.keyboard.press("Escape");
      assert.equal(await page.locator(".settings-dialog").count(), 0);
    });
  });
});

describe("stored files that cannot be read", () => {
  it("sets an unreadable velto.json aside, numbered, says so once and saves from then on", async () => {
    // One home through every case: each unreadable file gets the next numbered copy.
    const cases = [
      ["empty", "", "velto-unreadable.json"],
      ["not JSON", "{ esto no es json", "velto-unreadable-2.json"],
      ["a list", "[1,2]", "velto-unreadable-3.json"],
      ["null", "null", "velto-unreadable-4.json"],
    ];
    const home = makeHome();
    const messages = (app) => app.calls.filter((c) => c.cmd === "plugin:dialog|message");
    try {
      for (const [name, content, copyName] of cases) {
        home.writeStore(content);
        const copy = join(home.appData, copyName);
        let app = await openApp(rig.browser, rig.server, home, { quiet: true });
        try {
          const { page } = app;
          // The empty workspace shows beneath the loading screen from the start; the message
          // comes once the store is read.
          await page.getByText("No hay ningún proyecto abierto").waitFor();
          await loaded(page);
          await until(() => messages(app).length === 1, 4000, name + ": message");
          const text = messages(app)[0].args.message;
          assert.ok(text.includes(copy), name + ": the message names the copy: " + text);
          assert.equal(readFileSync(copy, "utf8"), content, name + ": the copy holds the file as it was");
          await page.getByText("◎ Dezivaz").click();
          await page.locator(".tab[data-kind=brain]").waitFor();
          await until(() => savedTabs(home)?.tabs.length === 1, 4000, name + ": saved after the change");
        } finally {
          await app.close();
        }
        app = await openApp(rig.browser, rig.server, home, { quiet: true });
        try {
          await app.page.locator(".tab[data-kind=brain]").waitFor();
          await quietFor(300); // a look that no message comes
          assert.equal(messages(app).length, 0, name + ": no message at the next start");
        } finally {
          await app.close();
        }
      }
      for (const [, content, copyName] of cases) assert.equal(readFileSync(join(home.appData, copyName), "utf8"), content);
    } finally {
      home.remove();
    }
  });

  it("keeps what it can read from a file of the wrong shape and a copy of the rest", async () => {
    const seed = { machines: 5, projects: [P1, { name: 3 }], settings: { theme: "light", fontSize: "big" }, tabs: "nope" };
    await withApp(seed, async (app, home) => {
      const { page } = app;
      await loaded(page);
      await until(async () => (await page.locator(".item-label").allTextContents()).join() === "velto", 4000, "project shown");
      assert.equal(await page.locator(".app").getAttribute("data-theme"), "light");
      const aside = join(home.appData, "velto-unreadable.json");
      const copy = await until(() => existsSync(aside) && JSON.parse(readFileSync(aside, "utf8")), 4000, "copy kept");
      await until(() => app.calls.some((c) => c.cmd === "plugin:dialog|message" && c.args.message.includes(aside)), 4000, "said so");
      assert.equal(copy.machines, 5);
      assert.deepEqual(copy.projects, seed.projects);
      assert.equal(copy.tabs, "nope");
      assert.deepEqual(copy.settings, seed.settings);
    });
  });
});

describe("fields the page does not know", () => {
  it("stay on every record of velto.json through the page's writes", async () => {
    const seed = stored();
    seed.machines[0] = { ...M1, jump: "bastion" };
    seed.projects[0] = { ...P1, pinned: true, meta: { by: "otra versión" } };
    seed.chats = [{ sessionId: "conv-1", projectId: P2.id, title: "hola", updatedAt: 1, agent: "claude", tokens: 42 }];
    seed.settings = { theme: "dark", cursorBlink: false, brain: { enabled: false, index: "v2" } };
    seed.future = { kept: true };
    await withApp(seed, async (app, home) => {
      const { page } = app;
      await page.locator(".tab").first().waitFor();
      const writes = () => app.calls.filter((c) => c.cmd === "plugin:store|set" && c.args.key === "settings").length;
      for (const theme of ["Claro", "Oscuro"]) {
        const before = writes();
        await page.getByText("⚙ Ajustes").click();
        await page.getByRole("radio", { name: new RegExp(theme) }).click();
        await page.keyboard.press("Escape");
        await until(() => writes() > before || null, 3000, "settings written");
      }
      const file = await until(() => {
        const f = JSON.parse(home.readStore());
        return f.settings.theme === "dark" && f.settings.cursorBlink === false ? f : null;
      }, 4000, "the store file written");
      assert.equal(file.machines[0].jump, "bastion");
      assert.deepEqual([file.projects[0].pinned, file.projects[0].meta], [true, { by: "otra versión" }]);
      assert.equal(file.chats[0].tokens, 42);
      assert.deepEqual(file.settings.brain, { enabled: false, index: "v2" });
      assert.deepEqual(file.future, { kept: true });
      assert.equal(existsSync(join(home.appData, "velto-unreadable.json")), false, "nothing was cut, so nothing set aside");
    });
  });
});

describe("sidebar", () => {
  const rect = (page, sel) => page.locator(sel).first().evaluate((el) => el.getBoundingClientRect().toJSON());
  const storedSettings = (home) => JSON.parse(home.readStore() ?? "{}").settings ?? {};

  it("keeps the agents panel within the sidebar's height at rest, the stored height kept", async () => {
    const cases = [
      // name, stored height, window height at start, window height later, dragged to the top first
      ["dragged to the top, then the window shrinks", 200, 1000, 700, true],
      ["a stored height larger than the window", 2000, 800, 800, false],
      ["the window grows back", 2000, 500, 900, false],
    ];
    for (const [name, height, h0, h1, drag] of cases) {
      const seed = stored();
      seed.settings = { theme: "dark", agentsHeight: height };
      await withApp(seed, async (app, home) => {
        const { page } = app;
        await page.locator(".tab").first().waitFor();
        const bounded = async (h) => {
          const pane = await rect(page, ".agents-pane");
          const settings = await page.getByText("⚙ Ajustes").evaluate((el) => el.getBoundingClientRect().toJSON());
          assert.equal(pane.height, Math.max(80, Math.min(Math.max(80, h - 220), storedSettings(home).agentsHeight)), name + " at " + h);
          assert.ok(settings.bottom <= h, name + `: "⚙ Ajustes" ends at ${settings.bottom}, window ${h}`);
        };
        let want = height;
        if (drag) {
          const d = await rect(page, ".agents-resizer");
          await page.mouse.move(d.x + 20, d.y + 3);
          await page.mouse.down();
          await page.mouse.move(d.x + 20, 5, { steps: 5 });
          await page.mouse.up();
          want = h0 - 220;
          await until(() => storedSettings(home).agentsHeight === want, 4000, "dragged height stored");
        }
        await bounded(h0);
        await page.setViewportSize({ width: 1200, height: h1 });
        await until(async () => (await rect(page, ".sidebar")).height === h1, 2000, "resized");
        // The panel follows the sidebar's new height on a later frame: wait for it, then check.
        const expected = Math.max(80, Math.min(Math.max(80, h1 - 220), storedSettings(home).agentsHeight));
        await until(async () => (await rect(page, ".agents-pane")).height === expected, 4000, name + ": panel follows");
        await bounded(h1);
        // The stored value is kept as it was.
        assert.equal(storedSettings(home).agentsHeight, want, name);
      }, { viewport: { width: 1200, height: h0 } });
    }
  });

  it("puts the width strip 4 px on each side of the sidebar's edge", async () => {
    await withApp(stored(), async (app) => {
      const { page } = app;
      await page.locator(".tab").first().waitFor();
      const side = await rect(page, ".sidebar");
      const strip = await rect(page, ".sidebar-resizer");
      assert.deepEqual([strip.left - side.right, strip.right - side.right], [-4, 4]);
      // The strip is what the pointer finds there, and it moves the edge.
      for (const dx of [-4, 3]) {
        assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.className, [side.right + dx, 300]), "sidebar-resizer");
      }
    });
  });

  it("lets the store write 200 ms after the page's last change", async () => {
    await withApp(stored(), async (app, home) => {
      const { page } = app;
      await page.locator(".tab").first().waitFor();
      // Past the first tab save, the file is quiet: every change the page sent so far is written.
      await until(() => savedTabs(home)?.tabs.length === 3, 4000, "first save");
      const sets = () => app.calls.filter((c) => c.cmd === "plugin:store|set");
      await until(() => statSync(home.storeFile).mtimeMs > sets().at(-1).at, 4000, "the start's writes done");
      const sent = sets().length;
      await page.locator(".sidebar-resizer").dblclick();
      // The write that follows the double click's change, however late a busy machine makes it.
      await until(() => sets().length > sent, 4000, "the change sent");
      const change = sets()[sent];
      await until(() => statSync(home.storeFile).mtimeMs > change.at, 4000, "written");
      // The write is measured from the last change before it: the page may change more after it.
      const written = statSync(home.storeFile).mtimeMs;
      const lastSet = sets().filter((c) => c.at < written).at(-1);
      const wait = written - lastSet.at;
      assert.ok(wait >= 190 && wait < scaled(1500), `written ${wait} ms after the last change`);
      assert.equal(storedSettings(home).sidebarWidth, 260);
    });
  });
});
