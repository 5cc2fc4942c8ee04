// The projects pane in Chromium against the real core: adding machines with
// the form's checks, colours, removal, and the folder picker on a remote
// machine of the test sshd.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { answerDialogs, makeHome, suiteRig, suiteSshd, until, scaled } from "../../../tests/browser/rig.mjs";

const P1 = { id: "11111111-1111-4111-8111-111111111111", name: "velto", path: "/tmp", machineId: "local", color: "#5c7cfa" };

const rig = suiteRig();

const stored = (home) => JSON.parse(home.readStore() ?? "{}");

describe("projects pane", () => {
  it("adds a machine, refusing bad targets and ports with a clear text", async () => {
    const home = makeHome();
    home.writeStore({ projects: [P1], settings: { theme: "dark" } });
    await rig.withApp({ home }, async ({ app, page }) => {
      const plus = page.getByTitle("Añadir equipo remoto (SSH)");
      await plus.click();
      assert.equal(await plus.textContent(), "−");
      const form = page.locator(".add-machine");
      const target = form.getByPlaceholder("usuario@host o alias de ~/.ssh/config");
      assert.ok(await target.evaluate((el) => el === document.activeElement), "the target field is focused");
      const submit = form.getByRole("button", { name: "Añadir equipo" });
      // An empty target adds nothing.
      await submit.click();
      assert.equal(await page.locator(".machine").count(), 1);
      for (const [text, error] of [
        ["-oProxyCommand=touch /tmp/x", /empezar por «-»/],
        ["ana @servidor", /espacios ni caracteres de control/],
      ]) {
        await target.fill(text);
        await submit.click();
        assert.match(await form.locator(".field-error").textContent(), error);
      }
      await target.fill("  ana@servidor ");
      await form.getByPlaceholder("Puerto (22)").fill("0");
      await submit.click();
      assert.equal(await form.locator(".field-error").textContent(), "El puerto tiene que estar entre 1 y 65535.");
      await form.getByPlaceholder("Puerto (22)").fill("70000");
      await submit.click();
      assert.equal(await form.locator(".field-error").count(), 1);
      await form.getByPlaceholder("Puerto (22)").fill("22x22");
      assert.equal(await form.getByPlaceholder("Puerto (22)").inputValue(), "2222");
      await submit.click();
      await form.waitFor({ state: "detached" });
      const section = page.locator(".machine").nth(1);
      assert.equal(await section.locator(".machine-name").textContent(), "ana@servidor");
      assert.equal(await section.locator(".machine-header").getAttribute("title"), "ssh ana@servidor -p 2222");
      assert.equal(await section.locator(".empty-text").textContent(), "Sin proyectos");
      await until(() => (stored(home).machines ?? []).length === 1, 3000, "machine stored");
      assert.deepEqual(
        stored(home).machines.map(({ name, target, port }) => ({ name, target, port })),
        [{ name: "ana@servidor", target: "ana@servidor", port: 2222 }],
      );
      // Nothing was connected when it was added.
      assert.equal(app.calls.filter((c) => c.cmd === "ssh_connect").length, 0);

      // Removing the machine takes it away at once.
      await section.locator(".machine-header").hover();
      await section.getByTitle("Quitar equipo y sus proyectos").click();
      assert.equal(await page.locator(".machine").count(), 1);
      await until(() => (stored(home).machines ?? [1]).length === 0, 3000, "machine removed");
    });
  });

  it("changes a project's colour, opens chats from its row and removes it", async () => {
    const home = makeHome();
    home.writeStore({ projects: [P1], settings: { theme: "dark" } });
    await rig.withApp({ home }, async ({ app, page }) => {
      const row = page.locator(`.project-row[data-project-id="${P1.id}"]`);
      await row.getByTitle("Cambiar color").click();
      const picker = page.locator(".color-picker");
      await picker.waitFor();
      assert.equal(await picker.locator(".swatch").count(), 10);
      assert.equal(await picker.locator(".swatch.chosen").getAttribute("aria-label"), "Color #5c7cfa");
      await app.screenshot("color-picker.png");
      await picker.getByLabel("Color #7fb069").click();
      await picker.waitFor({ state: "detached" });
      await until(() => stored(home).projects?.[0]?.color === "#7fb069", 3000, "colour stored");
      // "Aleatorio" keeps the picker open; Escape closes it.
      await row.getByTitle("Cambiar color").click();
      await picker.getByRole("button", { name: "Aleatorio" }).click();
      assert.equal(await picker.count(), 1);
      await page.keyboard.press("Escape");
      await picker.waitFor({ state: "detached" });

      await row.click();
      await row.click();
      assert.equal(await page.locator('.tab[data-kind="chat"]').count(), 2, "every click a new chat tab");
      // Removing asks first, naming what goes with it; "Cancelar" keeps it all.
      await answerDialogs(page, [false, true]);
      const asked = () => page.evaluate(() => window.__dialogs);
      await row.hover();
      await row.getByLabel("Quitar proyecto").click();
      await until(async () => (await asked()).length === 1, 3000, "asked");
      const [question] = await asked();
      assert.equal(question.title, "Quitar proyecto");
      assert.equal(question.message, "¿Quitar «velto» de los proyectos? Se cierran sus 2 pestañas abiertas. La carpeta no se toca.");
      assert.deepEqual(question.buttons, { OkCancelCustom: ["Quitar", "Cancelar"] });
      assert.equal(await page.locator(".project-row").count(), 1);
      assert.equal(await page.locator(".tab").count(), 2);
      await row.hover();
      await row.getByLabel("Quitar proyecto").click();
      await row.waitFor({ state: "detached" });
      assert.equal(await page.locator(".project-row").count(), 0);
      assert.equal(await page.locator(".tab").count(), 0, "its tabs are closed");
    });
  });
});

describe("a project whose folder is gone", () => {
  it("is marked in the sidebar, says so in a chat opened there, and loses the mark when the folder is back", async () => {
    const home = makeHome();
    const there = home.folder("velto-there-");
    const gone = join(home.folder("velto-parent-"), "gone");
    const P2 = { id: "22222222-2222-4222-8222-222222222222", name: "perdido", path: gone, machineId: "local", color: "#e06c75" };
    home.writeStore({ projects: [{ ...P1, path: there }, P2], settings: { theme: "dark" } });
    await rig.withApp({ home }, async ({ app, page }) => {
      const row = (p) => page.locator(`.project-row[data-project-id="${p.id}"]`);
      await row(P2).locator(".folder-gone-sign").waitFor({ timeout: scaled(10000) });
      assert.equal(await row(P2).getAttribute("class"), "item project-row gone");
      assert.equal(await row(P2).getAttribute("title"), `${gone}\nLa carpeta ya no existe`);
      assert.equal(await row(P2).locator(".folder-gone-sign").getAttribute("aria-label"), "La carpeta ya no existe");
      assert.equal(await row(P1).locator(".folder-gone-sign").count(), 0);
      assert.ok(!(await row(P1).getAttribute("class")).includes("gone"));

      // A chat opened there says so.
      await row(P2).click();
      const notice = page.locator(".chat-view .folder-gone-notice");
      await notice.waitFor();
      assert.equal(await notice.textContent(), `La carpeta ${gone} ya no existe: ¿la moviste o la borraste? Aquí no se puede trabajar hasta que vuelva.`);
      await app.screenshot("folder-gone.png");

      // Back again: the next tab opened there looks, and the mark and the notice go.
      mkdirSync(gone);
      await row(P2).click();
      await row(P2).locator(".folder-gone-sign").waitFor({ state: "detached", timeout: scaled(10000) });
      assert.equal(await page.locator(".chat-view .folder-gone-notice").count(), 0);
    });
  });
});

describe("folder picker", () => {
  const fixture = suiteSshd();

  it("leads a failure with what happened and keeps ssh's whole text, wrapped and selectable", async (t) => {
    const sshd = fixture.env;
    if (!sshd) return t.skip("no sshd fixture here");
    // The key account's login ends at once with its own code.
    const profile = join(sshd.VELTO_SSHD_KEY_HOME, ".bash_profile");
    writeFileSync(profile, "exit 7\n");
    execFileSync("chown", [`${sshd.VELTO_SSHD_KEY_USER}:`, profile]);
    const changed = { id: "m1", name: "Cambiada", target: sshd.VELTO_SSHD_CHANGED_ALIAS };
    const ending = { id: "m2", name: "Llave", target: sshd.VELTO_SSHD_KEY_USER + "@127.0.0.1", port: Number(sshd.VELTO_SSHD_PORT) };
    try {
      await rig.withClientApp(sshd, { machines: [changed, ending], projects: [], settings: { theme: "dark" } }, async ({ app, page }) => {
        const failureIn = async (m) => {
          const section = page.locator(`.machine[data-machine-id="${m.id}"]`);
          await section.locator(".machine-header").hover();
          await section.getByTitle("Añadir proyecto").click();
          const dialog = page.getByRole("dialog", { name: `Elegir carpeta en ${m.name}` });
          await dialog.locator(".picker-error").waitFor({ timeout: scaled(20000) });
          return dialog;
        };

        const dialog = await failureIn(changed);
        const lead = await dialog.locator(".failure-lead").textContent();
        assert.match(lead, /^La clave del servidor Cambiada ha cambiado: .*«ssh-keygen -f "[^"]+changed_known_hosts" -R "\[127\.0\.0\.1\]:\d+"»/);
        const detail = dialog.locator(".failure-detail");
        const raw = await detail.textContent();
        assert.match(raw, /^@+\n@ +WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!/);
        assert.match(raw, /Host key verification failed\.$/);
        // Wrapped inside the dialog (nothing runs past its right edge), scrolled when long, selectable.
        const box = await detail.evaluate((el) => {
          const panel = el.closest(".dialog-panel").getBoundingClientRect();
          const r = el.getBoundingClientRect();
          return { inside: r.right <= panel.right + 0.5, wide: el.scrollWidth > el.clientWidth + 1, select: getComputedStyle(el).userSelect };
        });
        assert.deepEqual(box, { inside: true, wide: false, select: "text" });
        await detail.evaluate((el) => {
          const range = document.createRange();
          range.selectNodeContents(el);
          getSelection().removeAllRanges();
          getSelection().addRange(range);
        });
        assert.equal(await page.evaluate(() => getSelection().toString()), raw);
        await app.screenshot("folder-picker-changed-key.png");
        await dialog.getByRole("button", { name: "Cancelar" }).click();

        const ended = await failureIn(ending);
        assert.equal(
          await ended.locator(".failure-lead").textContent(),
          `El inicio de sesión en ${ending.target} terminó con código 7 antes de empezar el trabajo: revisa sus archivos de inicio (~/.bashrc, ~/.profile…).`,
        );
        assert.match(await ended.locator(".failure-detail").textContent(), /no job control in this shell/);
      });
    } finally {
      rmSync(profile, { force: true });
    }
  });

  it("browses a remote machine's folders and adds the chosen one", async (t) => {
    const sshd = fixture.env;
    if (!sshd) return t.skip("no sshd fixture here");
    const remoteHome = sshd.VELTO_SSHD_KEY_HOME;
    for (const d of ["code/.git", "code/velto", ".config", "only-hidden/.cache"]) mkdirSync(join(remoteHome, d), { recursive: true });
    execFileSync("chown", ["-R", `${sshd.VELTO_SSHD_KEY_USER}:`, remoteHome]);
    const m = { id: "m1", name: "Llave", target: sshd.VELTO_SSHD_KEY_USER + "@127.0.0.1", port: Number(sshd.VELTO_SSHD_PORT) };
    await rig.withClientApp(sshd, { machines: [m], projects: [], settings: { theme: "dark" } }, async ({ app, page, home }) => {
      const section = page.locator('.machine[data-machine-id="m1"]');
      await section.locator(".machine-header").hover();
      await section.getByTitle("Añadir proyecto").click();
      const dialog = page.getByRole("dialog", { name: "Elegir carpeta en Llave" });
      await dialog.waitFor();
      assert.equal(await dialog.locator(".dialog-sub").textContent(), `Carpetas de Llave · ${m.target}`);
      const rows = dialog.locator(".picker-row .picker-name");
      await until(async () => (await rows.count()) > 0, 15000, "home listing");
      assert.equal(await dialog.getByLabel("Ruta").inputValue(), remoteHome);
      const names = await rows.allTextContents();
      assert.ok(names.includes("code") && !names.includes(".config"), names.join(","));
      assert.equal(await dialog.locator('.picker-row:has-text("code") .git-chip').count(), 1, "code holds .git");
      await dialog.getByLabel("Mostrar ocultas").check();
      assert.ok((await rows.allTextContents()).includes(".config"));
      await dialog.getByLabel("Mostrar ocultas").uncheck();
      await app.screenshot("folder-picker.png");

      // A folder with only hidden folders.
      await dialog.locator('.picker-row:has-text("only-hidden")').click();
      await until(async () => (await dialog.getByLabel("Ruta").inputValue()) === remoteHome + "/only-hidden", 10000, "only-hidden");
      assert.equal(await dialog.locator(".picker-note").textContent(), "No hay carpetas aquí.");
      await dialog.getByTitle("Carpeta superior").click();
      await until(async () => (await dialog.getByLabel("Ruta").inputValue()) === remoteHome, 10000, "back up");

      // A folder that is gone: its text and "Reintentar", the last good listing comes back.
      await dialog.getByLabel("Ruta").fill("~/no-such-folder");
      await dialog.getByLabel("Ruta").press("Enter");
      await dialog.locator(".picker-error").waitFor({ timeout: scaled(10000) });
      assert.ok((await dialog.locator(".picker-error-text").textContent()).length > 0);
      assert.ok(await dialog.getByRole("button", { name: /^Añadir/ }).last().isDisabled());
      await dialog.getByRole("button", { name: "Reintentar" }).click();
      await until(async () => (await rows.count()) > 0 && (await dialog.locator(".picker-list.faded").count()) === 0, 10000, "listing again");

      await dialog.getByLabel("Ruta").fill("~/code");
      await dialog.getByLabel("Ruta").press("Enter");
      await until(async () => (await dialog.getByLabel("Ruta").inputValue()) === remoteHome + "/code", 10000, "~/code");
      const pick = dialog.locator(".dialog-foot").getByRole("button", { name: "Añadir «code»" });
      await pick.click();
      await dialog.waitFor({ state: "detached" });
      const project = section.locator(".project-row");
      assert.equal(await project.locator(".item-label").textContent(), "code");
      assert.equal(await project.getAttribute("title"), remoteHome + "/code");
      await until(() => stored(home).projects?.[0]?.path === remoteHome + "/code", 3000, "project stored");
    });
  });
});
