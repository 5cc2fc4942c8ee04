// The look in Chromium against the real core: reduced motion stills the
// mascot but keeps the entrances, keyboard focus shows the accent ring while a
// click shows none, and text selection (off in the frame and the panels, on in
// fields) takes each theme's accent.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeHome, quietFor, suiteRig, until } from "./rig.mjs";

const PROJECT = { id: "11111111-1111-4111-8111-111111111111", name: "demo", path: "/tmp", machineId: "local", color: "#5c7cfa" };

const rig = suiteRig();

/** The app with one project, a new chat tab (its start screen) and the brain beside it, in `theme`. */
async function withStart(theme, fn, options = {}) {
  const home = makeHome();
  const vault = home.folder("velto-look-vault-");
  mkdirSync(join(vault, "Global"));
  for (let i = 0; i < 6; i++) writeFileSync(join(vault, "Global", `Idea ${i}.md`), `# Idea ${i}\nVer [[Idea ${(i + 1) % 6}]].\n`);
  const store = {
    projects: [PROJECT],
    settings: { theme, brain: { vault } },
    tabs: {
      tabs: [
        { key: "c1", kind: "chat", projectId: PROJECT.id },
        { key: "b1", kind: "brain", projectId: "" },
      ],
      layout: {
        type: "split",
        id: "s",
        dir: "row",
        sizes: [0.5, 0.5],
        children: [
          { type: "group", id: "g", keys: ["c1"], active: "c1" },
          { type: "group", id: "g2", keys: ["b1"], active: "b1" },
        ],
      },
      activeGroupId: "g",
    },
  };
  await rig.withApp({ home, store, open: { colorScheme: theme, quiet: true, ...options } }, async ({ page }) => {
    if (options.reducedMotion) await page.emulateMedia({ reducedMotion: "reduce" });
    await until(() => page.locator(".start-screen .mascot-figure").count(), 8000, "start screen");
    await fn(page);
  });
}

const animation = (page, selector) =>
  page.locator(selector).first().evaluate((el) => getComputedStyle(el).animationName);

/** The RGB channels and alpha of a computed colour, whatever notation the browser answers in. */
function channels(css) {
  const n = css.match(/[\d.]+/g).map(Number);
  if (css.startsWith("color(srgb")) return [n[0] * 255, n[1] * 255, n[2] * 255, n[3] ?? 1].map((v, i) => (i < 3 ? Math.min(255, Math.round(v)) : v));
  return [n[0], n[1], n[2], n[3] ?? 1];
}

describe("look", () => {
  it("reduced motion stills the mascot and keeps the entrance animations", async () => {
    for (const reducedMotion of [false, true]) {
      await withStart("dark", async (page) => {
        const moving = {
          figure: await animation(page, ".mascot-figure"),
          halo: await animation(page, ".mascot-halo"),
          ground: await animation(page, ".mascot-ground"),
          eye: await animation(page, ".mascot-eye"),
        };
        if (reducedMotion) assert.deepEqual(moving, { figure: "none", halo: "none", ground: "none", eye: "none" });
        else assert.deepEqual(moving, { figure: "mascot-float", halo: "mascot-halo", ground: "mascot-ground", eye: "mascot-blink" });
        // The settings dialog still fades in and pops up either way.
        await page.locator(".sidebar-footer-btn", { hasText: "Ajustes" }).click();
        await until(() => page.locator(".settings-dialog").count(), 5000, "settings");
        assert.equal(await animation(page, ".settings-backdrop"), "fade-in");
        assert.equal(await animation(page, ".settings-dialog"), "pop-in");
      }, { reducedMotion });
    }
  });

  it("stills every animation and the mascot's glances while the window is hidden, and starts them again when shown", async () => {
    await withStart("dark", async (page) => {
      const setHidden = (hidden) =>
        page.evaluate((h) => {
          Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (h ? "hidden" : "visible") });
          Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
          document.dispatchEvent(new Event("visibilitychange"));
        }, hidden);
      const running = () => page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").length);
      const eyes = () => page.locator(".start-screen .mascot").evaluate((el) => el.style.getPropertyValue("--eye-x") + el.style.getPropertyValue("--eye-y"));
      await until(async () => (await running()) >= 4, 5000, "the mascot moves");
      await setHidden(true);
      await until(async () => (await running()) === 0, 2000, "nothing running while hidden");
      const still = await eyes();
      // A look that nothing moves for longer than two glances.
      await quietFor(5200);
      assert.equal(await running(), 0);
      assert.equal(await eyes(), still, "the eyes glanced while hidden");
      await setHidden(false);
      await until(async () => (await running()) >= 4, 2000, "moving again");
      await until(async () => (await eyes()) !== still, 6000, "glancing again");
    });
  });

  it("the mascot stands still while the window has no focus, and goes on at the next input", async () => {
    await withStart("dark", async (page) => {
      const mascotRunning = () =>
        page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running" && a.effect?.target?.closest?.(".mascot")).length);
      const eyes = () => page.locator(".start-screen .mascot").evaluate((el) => el.style.getPropertyValue("--eye-x") + el.style.getPropertyValue("--eye-y"));
      await until(async () => (await mascotRunning()) >= 4, 5000, "the mascot moves");
      await page.evaluate(() => window.dispatchEvent(new FocusEvent("blur")));
      await until(async () => (await mascotRunning()) === 0, 2000, "the mascot stands still");
      assert.match(await page.locator(".start-screen .mascot").getAttribute("class"), /\bat-rest\b/);
      const still = await eyes();
      await quietFor(5200);
      assert.equal(await mascotRunning(), 0);
      assert.equal(await eyes(), still, "the eyes glanced without a person at the window");
      await page.mouse.move(40, 40);
      await page.mouse.move(60, 50);
      await until(async () => (await mascotRunning()) >= 4, 2000, "moving again");
      await until(async () => (await eyes()) !== still, 6000, "glancing again");
    });
  });

  it("shows the accent ring on keyboard focus only, in the frame and in panels", async () => {
    await withStart("light", async (page) => {
      const ring = () =>
        page.evaluate(() => {
          const el = document.activeElement;
          const s = getComputedStyle(el);
          const accent = getComputedStyle(el).getPropertyValue("--accent").trim();
          return { tag: el.tagName, inPanel: !!el.closest(".chat-ui"), style: s.outlineStyle, width: s.outlineWidth, colour: s.outlineColor, accent };
        });
      // A click focuses the button without a ring.
      const settings = page.locator(".sidebar-footer-btn", { hasText: "Ajustes" });
      await settings.evaluate((el) => el.addEventListener("click", (e) => e.stopImmediatePropagation(), { capture: true, once: true }));
      await settings.click();
      let seen = await ring();
      assert.equal(seen.tag, "BUTTON");
      assert.equal(seen.style, "none");
      // Tab moves keyboard focus on: buttons of the frame and of the panel show the 2px accent ring.
      const places = new Set();
      for (let i = 0; i < 60 && places.size < 2; i++) {
        await page.keyboard.press("Tab");
        seen = await ring();
        if (seen.tag !== "BUTTON") continue;
        assert.equal(seen.style, "solid", JSON.stringify(seen));
        assert.equal(seen.width, "2px");
        const accent = await page.evaluate((c) => {
          const probe = document.createElement("i");
          probe.style.color = c;
          document.activeElement.appendChild(probe);
          const out = getComputedStyle(probe).color;
          probe.remove();
          return out;
        }, seen.accent);
        assert.equal(seen.colour, accent);
        places.add(seen.inPanel ? "panel" : "frame");
      }
      assert.deepEqual([...places].sort(), ["frame", "panel"]);
    });
  });

  it("keeps text unselectable outside fields and colours the selection per theme", async () => {
    const seen = {};
    for (const theme of ["dark", "light"]) {
      await withStart(theme, async (page) => {
        // Dragging over the start screen's title and the sidebar selects nothing.
        const title = await page.locator(".start-title").boundingBox();
        await page.mouse.move(title.x + 2, title.y + title.height / 2);
        await page.mouse.down();
        await page.mouse.move(title.x + title.width - 2, title.y + title.height / 2, { steps: 5 });
        await page.mouse.up();
        assert.equal(await page.evaluate(() => String(window.getSelection())), "");
        // Text in fields can be selected: the brain's search (a panel) and the new machine's name (the frame).
        await page.locator(".pane-header .icon-btn[title^='Añadir equipo']").click();
        for (const field of [".brain-search", ".inline-form input.field"]) {
          const box = page.locator(field).first();
          await box.fill("texto elegido");
          await box.selectText();
          assert.equal(await box.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd)), "texto elegido");
        }
        const pick = (selector) =>
          page.locator(selector).first().evaluate((el) => {
            // The accent in sRGB, as the canvas paints it.
            const ctx = Object.assign(document.createElement("canvas"), { width: 1, height: 1 }).getContext("2d");
            ctx.fillStyle = getComputedStyle(el).getPropertyValue("--accent").trim();
            ctx.fillRect(0, 0, 1, 1);
            const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data;
            return { selection: getComputedStyle(el, "::selection").backgroundColor, accent: `rgb(${r}, ${g}, ${b})` };
          });
        const panel = await pick(".brain-search");
        const frame = await pick(".inline-form input.field");
        for (const { selection, accent } of [panel, frame]) {
          const [r, g, b, a] = channels(selection);
          const [ar, ag, ab] = channels(accent);
          assert.ok(Math.abs(a - 0.35) < 0.01, selection);
          assert.ok(Math.abs(r - ar) <= 3 && Math.abs(g - ag) <= 3 && Math.abs(b - ab) <= 3, `${selection} vs ${accent}`);
        }
        seen[theme] = [panel.selection, frame.selection];
      });
    }
    assert.notDeepEqual(seen.dark, seen.light);
  });

  it("redraws the still graph in the new theme's colours", async () => {
    await withStart("dark", async (page) => {
      await page.getByRole("button", { name: "Grafo", exact: true }).click();
      await until(() => page.evaluate(() => !!window.__veltoGraph && !window.__veltoGraph.running), 15000, "graph settled");
      const picture = () =>
        page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok(document.querySelector(".graph-canvas").toDataURL())))));
      const dark = await picture();
      await page.evaluate(() => document.querySelector(".app").setAttribute("data-theme", "light"));
      const light = await picture();
      assert.notEqual(light, dark);
    });
  });
});
