// The frame's layout in Chromium against the real core: every view fits the
// width of its group down to the smallest group a split makes, tab bars keep
// the active tab and their buttons in sight, and splits stop at a usable width.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { makeHome, ollamaStandin, scaled, suiteRig, until, webDir } from "./rig.mjs";

const standins = resolve(webDir, "../tests/standins/chat");
const PROJECT = { id: "11111111-1111-4111-8111-111111111111", name: "demo", machineId: "local", color: "#5c7cfa" };

const rig = suiteRig();

/** `n` groups side by side, each with one tab made by `tab(i)`. */
function row(tabs) {
  if (tabs.length === 1) return { type: "group", id: "g0", keys: [tabs[0].key], active: tabs[0].key };
  return {
    type: "split",
    id: "s",
    dir: "row",
    sizes: tabs.map(() => 1 / tabs.length),
    children: tabs.map((t, i) => ({ type: "group", id: "g" + i, keys: [t.key], active: t.key })),
  };
}

/** The app over a fresh home whose login PATH finds the claude stand-in (and no codex). */
async function withApp({ tabs, layout, theme = "dark", settings = {}, viewport }, fn) {
  const home = makeHome();
  const project = home.folder("velto-layout-project-");
  writeFileSync(join(project, "README.md"), "# demo\n");
  execFileSync("git", ["init", "-q"], { cwd: project });
  writeFileSync(join(home.home, ".profile"), `PATH="${standins}:/usr/bin:/bin"; export PATH\n`);
  const store = {
    projects: [{ ...PROJECT, path: project }],
    settings: { theme, ...settings },
    tabs: { tabs, layout: layout ?? row(tabs), activeGroupId: "g0" },
  };
  await rig.withApp({ home, store, open: { colorScheme: theme, viewport } }, (opened) => fn({ ...opened, project }));
}

/** Elements of each group's shown view that stick out of the group (and cannot be scrolled to). */
function overflowing(page) {
  return page.evaluate(() => {
    const out = [];
    for (const g of document.querySelectorAll(".group")) {
      const box = g.getBoundingClientRect();
      for (const el of g.querySelectorAll(".content *")) {
        if (el.closest("[hidden]")) continue;
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) continue;
        // Inside a sideways scroller (a code block, a wide table) the content may be wider.
        let sideways = false;
        for (let a = el.parentElement; a && a !== g; a = a.parentElement) {
          const cs = getComputedStyle(a);
          if (/auto|scroll/.test(cs.overflowX) && (a.matches("pre, .code-body") || !/auto|scroll/.test(cs.overflowY))) sideways = true;
        }
        if (sideways) continue;
        if (r.right > box.right + 0.5 || r.left < box.left - 0.5) {
          out.push(`${el.tagName.toLowerCase()}.${[...el.classList].join(".")} ${Math.round(r.left)}-${Math.round(r.right)} in ${Math.round(box.left)}-${Math.round(box.right)}: ${(el.textContent ?? "").slice(0, 40)}`);
        }
      }
    }
    return out;
  });
}

/** Inline code broken across lines although it would fit a line of its own. */
function brokenCode(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll(".group .content :not(pre) > code")]
      .filter((c) => !c.closest("[hidden]") && c.getClientRects().length > 1 && c.scrollWidth < c.parentElement.clientWidth)
      .map((c) => c.textContent),
  );
}

const say = async (page, key, text) => {
  const box = page.locator(`[data-view-key=${key}] .composer-text`);
  await box.fill(text);
  await box.press("Enter");
};
const LONG = "hola mundo con un mensaje bastante largo que ocupa varias líneas en el globo";
const chat = (key, agent) => ({ key, kind: "chat", projectId: PROJECT.id, ...(agent ? { agent } : {}) });

describe("views fit their group", () => {
  // Each case: the tabs side by side in a 1200 px window (sidebar 260), and what is done before measuring.
  const cases = [
    ["two chats after a reply", [chat("c0", "claude"), chat("c1", "local")], async (page) => {
      await say(page, "c0", LONG);
      await until(() => page.locator("[data-view-key=c0] .item-assistant").count(), 30000, "reply");
    }],
    ["three start screens: picker cards and the not-installed card", [chat("c0"), chat("c1"), chat("c2")], async (page) => {
      await until(() => page.locator("[data-view-key=c0] .agent-card").count(), 30000, "cards");
      await page.locator("[data-view-key=c1] .agent-card").nth(1).click();
      await until(() => page.locator("[data-view-key=c1] .readiness-card").count(), 30000, "not-installed card");
    }],
    ["four chats: headers, bubbles, errors and a permission card", [chat("c0", "claude"), chat("c1", "codex"), chat("c2", "local"), chat("c3", "claude")], async (page, project) => {
      mkdirSync(join(project, "src"), { recursive: true });
      writeFileSync(join(project, "src", "app.ts"), "export const answer = 41;\n");
      for (const key of ["c0", "c2"]) await say(page, key, LONG);
      await say(page, "c3", "edit src/app.ts");
      await until(() => page.locator("[data-view-key=c0] .item-assistant").count(), 30000, "reply");
      await until(() => page.locator("[data-view-key=c3] .item-permission.card").count(), 30000, "permission card");
    }],
  ];
  for (const [name, tabs, act] of cases) {
    it(name, async () => {
      for (const theme of ["dark", "light"]) {
        await withApp({ tabs, theme }, async ({ app, page, project }) => {
          await until(async () => (await page.locator(".chat-view").count()) === tabs.length, 30000, "chat views");
          await act(page, project);
          await page.waitForTimeout(scaled(600));
          await app.screenshot(`fit-${tabs.length}-${theme}.png`);
          assert.deepEqual(await overflowing(page), [], "elements outside their group");
          assert.deepEqual(await brokenCode(page), [], "inline code broken inside");
          // Header texts stay on one line each (truncated, with their tooltip).
          const heights = await page.locator(".chat-header :is(.chat-title, .chat-model, .chat-status)").evaluateAll((els) =>
            els.map((e) => [e.textContent, e.getBoundingClientRect().height, e.getAttribute("title")]),
          );
          for (const [text, height, title] of heights.filter(([text]) => text)) {
            assert.ok(height < 24, `"${text}" wraps (${height} px)`);
            assert.ok(title && text.includes(title), `"${text}" has no tooltip`);
          }
        });
      }
    });
  }

  it("the not-ready card of a local chat without models, in three groups", async () => {
    const standin = await ollamaStandin({ models: [] });
    try {
      for (const theme of ["dark", "light"]) {
        const tabs = [chat("c0"), chat("c1"), chat("c2")];
        await withApp({ tabs, theme, settings: { ollama: { url: standin.url } } }, async ({ app, page }) => {
          const localCard = (key) => page.locator(`[data-view-key=${key}] .agent-card`, { hasText: "Modelo local" });
          await until(async () => (await page.locator(".agent-card", { hasText: "Modelo local" }).count()) === 3, 30000, "agent cards");
          for (const key of ["c0", "c1", "c2"]) await localCard(key).click();
          const card = page.locator("[data-view-key=c0] .readiness-card[data-agent=local]");
          await until(async () => (await card.getAttribute("data-state").catch(() => null)) === "no-models", 30000, "no models");
          await page.waitForTimeout(scaled(300));
          await app.screenshot(`no-models-${theme}.png`);
          assert.ok((await card.locator("code").count()) > 0, "the card names the model to pull");
          assert.deepEqual(await overflowing(page), [], "elements outside their group");
          assert.deepEqual(await brokenCode(page), [], "inline code broken inside");
        });
      }
    } finally {
      await standin.stop();
    }
  });

  it("the brain in a small group shows the editor first", async () => {
    const tabs = [chat("c0"), { key: "b1", kind: "brain", projectId: "" }];
    const layout = { type: "split", id: "s", dir: "row", sizes: [0.75, 0.25], children: [
      { type: "group", id: "g0", keys: ["c0"], active: "c0" },
      { type: "split", id: "s2", dir: "col", sizes: [0.8, 0.2], children: [
        { type: "group", id: "g1", keys: ["b1"], active: "b1" }, { type: "group", id: "g2", keys: [], active: null }] },
    ] };
    await withApp({ tabs, layout }, async ({ app, page }) => {
      await page.locator("[data-view-key=b1] .brain-bar .btn-accent").click();
      const editor = page.locator("[data-view-key=b1] .editor-text");
      await until(() => editor.count(), 8000, "editor");
      await page.waitForTimeout(scaled(300));
      const [group, box] = await Promise.all([page.locator("[data-group-id=g1] .content").boundingBox(), editor.boundingBox()]);
      await app.screenshot("brain-small.png");
      assert.ok(group.width < 260, `group ${group.width} px wide`);
      assert.ok(box.y >= group.y && box.y + 20 <= group.y + group.height, `editor at ${box.y}, group ${group.y}+${group.height}`);
      assert.ok(box.x >= group.x && box.x + box.width <= group.x + group.width + 0.5, "editor within the group's width");
    });
  });
});

describe("focus", () => {
  it("goes back to the composer when the card that held it is answered", async () => {
    await withApp({ tabs: [chat("c0", "claude")] }, async ({ page, project }) => {
      mkdirSync(join(project, "src"), { recursive: true });
      writeFileSync(join(project, "src", "app.ts"), "export const answer = 41;\n");
      await say(page, "c0", "edit src/app.ts");
      const card = page.locator(".item-permission.card");
      await until(() => card.count(), 30000, "permission card");
      // Answered by a click on "Permitir" and, on a second card, by a reason typed in its field.
      await card.getByRole("button", { name: /Permitir/ }).click();
      const composer = () => page.evaluate(() => document.activeElement?.classList.contains("composer-text"));
      await until(composer, 5000, "focus back in the composer after a click");
      await until(async () => (await page.locator('.chat-view[data-status="idle"]').count()) > 0, 30000, "idle");
      await say(page, "c0", "edit src/app.ts");
      await until(() => card.count(), 30000, "second permission card");
      await card.getByRole("button", { name: "Rechazar…" }).click();
      await page.keyboard.type("mejor no");
      await page.keyboard.press("Enter");
      await until(composer, 5000, "focus back in the composer after the reason");
    });
  });
});

describe("tab bars", () => {
  const many = Array.from({ length: 30 }, (_, i) => ({ key: "t" + i, kind: "brain", projectId: PROJECT.id }));
  const layout = { type: "split", id: "s", dir: "row", sizes: [0.34, 0.66], children: [
    { type: "group", id: "g0", keys: many.map((t) => t.key), active: "t29" },
    { type: "group", id: "g1", keys: [], active: null },
  ] };
  const inside = (page, sel) =>
    page.evaluate((sel) => {
      const bar = document.querySelector("[data-bar-group=g0]").getBoundingClientRect();
      const el = document.querySelector(sel)?.getBoundingClientRect();
      return !!el && el.left >= bar.left - 0.5 && el.right <= bar.right + 0.5;
    }, sel);

  it("keep the active tab and the group's buttons in sight; the wheel scrolls them sideways", async () => {
    await withApp({ tabs: many, layout }, async ({ page }) => {
      await until(async () => (await page.locator("[data-bar-group=g0] .tab").count()) === 30, 8000, "tabs");
      const strip = page.locator("[data-bar-group=g0] .tabs-strip");
      for (const step of ["restored", "activated", "closed", "closed the last"]) {
        if (step === "activated") await page.locator("[data-tab-key=t3]").click();
        if (step === "closed") await page.keyboard.press("Control+Shift+W");
        if (step === "closed the last") {
          await page.locator("[data-tab-key=t29]").click();
          await page.locator("[data-tab-key=t29] .tab-close").click();
        }
        await page.waitForTimeout(scaled(100));
        assert.ok(await inside(page, "[data-bar-group=g0] .tab.active"), `active tab out of sight (${step})`);
        {
          for (const b of [".tab-actions .icon-btn", ".tab-actions .chat-btn", ".tab-actions .split-btn"]) {
            assert.ok(await inside(page, `[data-bar-group=g0] ${b}`), `${b} out of sight (${step})`);
          }
        }
      }
      const before = await strip.evaluate((e) => e.scrollLeft);
      await strip.hover();
      await page.mouse.wheel(0, -300);
      await until(async () => (await strip.evaluate((e) => e.scrollLeft)) < before, 2000, "sideways scroll");
    });
  });
});

describe("splits", () => {
  it("never make a group narrower than a usable width; slivers in a stored layout are evened out", async () => {
    const sliver = { type: "split", id: "s", dir: "row", sizes: [0.97, 0.01, 0.01, 0.01], children: [0, 1, 2, 3].map((i) => ({ type: "group", id: "g" + i, keys: ["t" + i], active: "t" + i })) };
    const tabs = [0, 1, 2, 3].map((i) => ({ key: "t" + i, kind: "brain", projectId: PROJECT.id }));
    await withApp({ tabs, layout: sliver }, async ({ page }) => {
      await until(async () => (await page.locator(".group").count()) === 4, 8000, "groups");
      const widths = () => page.locator(".group").evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().width)));
      const restored = await widths();
      assert.ok(Math.max(...restored) - Math.min(...restored) <= 2, `restored widths ${restored}`);
    });
    await withApp({ tabs: [tabs[0]] }, async ({ page }) => {
      // 940 px of panes: [470 | 470], then [470 | 235 | 235]; the new 235 px group cannot be halved
      // (117 px), so the widest is: four groups of 235 px. Further splits open as tabs of the active group.
      await page.locator(".tab").click();
      for (let i = 0; i < 16; i++) await page.keyboard.press("Control+Shift+Backslash");
      await until(async () => (await page.locator(".tab").count()) === 17, 8000, "all opened");
      const w = await page.locator(".group").evaluateAll((els) => els.map((e) => e.getBoundingClientRect().width));
      assert.equal(w.length, 4, `groups ${w}`);
      assert.ok(Math.min(...w) >= 220, `widths ${w}`);
    });
  });
});
