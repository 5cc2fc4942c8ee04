// Skills in Chromium against the real core (velto-harness) and the scripted
// claude stand-in, on this computer and on a machine of the test sshd: two
// chats at once install the built-in skills once and get the skills section,
// "/diagram" becomes the skill request, the skill the agent made in its turn
// is imported and announced, and the settings section shows it until
// "Borrar" removes it after the confirmation.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { answerDialogs, atRest, makeHome, quietFor, suiteRig, suiteSshd, until, webDir, scaled } from "../../../tests/browser/rig.mjs";

const STANDINS = resolve(webDir, "../tests/standins");
const PROJECT_ID = "11111111-1111-4111-8111-111111111111";
const MADE = "informe-semanal";

const rig = suiteRig();

/** The conversation both stand-ins play; the first turn makes a skill in the machine's skills folder. */
const script = [
  { send: { type: "system", subtype: "init", session_id: "ses-skills", cwd: "/p", model: "claude-test", permissionMode: "default", slash_commands: ["compact"] } },
  { wait: { type: "user" } },
  {
    run: `mkdir -p "$HOME/.velto/skills/${MADE}" && printf -- '---\\nname: ${MADE}\\ndescription: Resume la semana del proyecto\\n---\\n\\n# Informe semanal\\n' >"$HOME/.velto/skills/${MADE}/SKILL.md"`,
  },
  { send: { type: "assistant", message: { content: [{ type: "text", text: "Hecho: guardé la skill informe-semanal." }] } } },
  { send: { type: "result", subtype: "success", total_cost_usd: 0.001, duration_ms: 12, ttft_ms: 4, is_error: false } },
];

/** Where the agent runs: its home gets the stand-in on the login PATH, the script and a project folder. */
function prepareAgentHome(dir) {
  writeFileSync(join(dir, ".profile"), `PATH="${STANDINS}:$PATH"; export PATH\n`);
  mkdirSync(join(dir, "standin"), { recursive: true });
  writeFileSync(join(dir, "standin", "script.json"), JSON.stringify(script));
  mkdirSync(join(dir, "proyecto"), { recursive: true });
  return join(dir, "proyecto");
}

/** Two chat tabs of one project, side by side, both with claude. */
function twoChats(project) {
  const tab = (key) => ({ key, kind: "chat", projectId: PROJECT_ID, agent: "claude" });
  return {
    projects: [project],
    settings: { theme: "dark" },
    tabs: {
      tabs: [tab("c1"), tab("c2")],
      layout: {
        type: "split",
        id: "s",
        dir: "row",
        sizes: [0.5, 0.5],
        children: [
          { type: "group", id: "g1", keys: ["c1"], active: "c1" },
          { type: "group", id: "g2", keys: ["c2"], active: "c2" },
        ],
      },
      activeGroupId: "g1",
    },
  };
}

const skillCalls = (app, cmd) => app.calls.filter((c) => c.cmd === cmd);

/**
 * The whole road on one machine. `remote` is the chats' machine (null for
 * this computer), `root` its skills folder, `agentInput` what the stand-in read.
 */
async function skillsRoad({ app, home, remote, root, agentInput }, theme) {
  const { page } = app;
  await until(() => skillCalls(app, "chat_start").length === 2, 30000, "both chats started");
  // Each built-in installed once for the two chats, on their machine.
  const installs = skillCalls(app, "skill_install");
  assert.deepEqual(installs.map((c) => c.args.id).sort(), ["skill-creator", "stack-diagram"]);
  for (const c of installs) assert.deepEqual(c.args.remote, remote);
  for (const id of ["skill-creator", "stack-diagram"]) {
    assert.ok(existsSync(join(root, id, "SKILL.md")), `${id} installed`);
    assert.ok(existsSync(join(root, id, ".velto-version")), `${id} marked`);
  }
  for (const start of skillCalls(app, "chat_start")) {
    const prompt = start.args.options.systemPrompt;
    assert.equal(prompt.split("\n")[0], "# Velto skills");
    assert.ok(prompt.includes(`at ${root} on this machine.`), prompt);
    assert.ok(prompt.includes(`- /diagram — Dibuja el stack o la arquitectura como un diagrama de nube`), prompt);
    assert.ok(prompt.includes(`(${root}/stack-diagram/SKILL.md)`), prompt);
    assert.ok(prompt.includes(`follow ${root}/skill-creator/SKILL.md.`), prompt);
    assert.ok(!prompt.includes("/skill-creator —"), "the hidden skill is not listed");
  }

  // The "/" list: the visible skill first, with its name and tag, then claude's own commands.
  const c1 = page.locator('.chat-view').first();
  await until(() => c1.locator('[data-status="idle"], .composer-text').count(), 15000, "the first chat's composer");
  const box = c1.locator(".composer-text").last();
  await box.fill("/");
  await until(() => c1.locator(".completion-row").count(), 5000, "command rows");
  const rows = await c1.locator(".completion-row").evaluateAll((els) =>
    els.map((el) => [".completion-name", ".completion-detail", ".completion-tag"].map((s) => el.querySelector(s)?.textContent ?? "")),
  );
  assert.deepEqual(rows[0], ["/diagram", "Diagramas de arquitectura", "Velto"]);
  assert.ok(!rows.some((r) => r[0] === "/skill-creator"), "the hidden skill is not offered");
  if (theme) await app.screenshot(`skills-completion-${theme}.png`);

  await box.fill("/diagram el stack de este proyecto");
  await box.press("Enter");
  const notice = c1.locator(".item-notice");
  await until(() => notice.count(), 30000, "the import's notice");
  // A new item is drawn only once it is laid out on screen (content-visibility): its text is read then.
  await until(async () => (await notice.first().innerText()).trim() !== "", 5000, "the notice's text");
  assert.equal((await notice.first().innerText()).trim(), `Nueva skill disponible: /${MADE}`);
  assert.equal((await c1.locator(".item-user").first().innerText()).trim(), "/diagram el stack de este proyecto");
  const sent = agentInput()
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l))
    .filter((m) => m.type === "user");
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0].message.content.split("\n"), [
    "Usa la skill «stack-diagram» para esta petición.",
    `Sus instrucciones están en ${root}/stack-diagram/SKILL.md: léelas primero y sigue su flujo de trabajo. Sus scripts, plantillas y referencias están en ${root}/stack-diagram; llámalos con rutas absolutas y deja lo que generes en este proyecto, no en la carpeta de la skill.`,
    "",
    "Petición: el stack de este proyecto",
  ]);
  // The skill is in the store now; the machine's copy is marked as installed.
  assert.ok(existsSync(join(home.appData, "skills", MADE, "SKILL.md")));
  assert.ok(existsSync(join(root, MADE, ".velto-version")));
  // The other chat announced nothing: it had no turn.
  assert.equal(await page.locator(".chat-view").nth(1).locator(".item-notice").count(), 0);

  // The settings section shows it among the agents' skills.
  await page.getByText("⚙ Ajustes").click();
  await page.getByRole("navigation", { name: "Secciones" }).getByRole("button", { name: "Skills" }).click();
  const made = page.locator(`.skill-card[data-skill-id="${MADE}"]`);
  await made.waitFor({ timeout: scaled(10000) });
  const section = page.locator(".skills-section");
  assert.deepEqual(await section.locator(".settings-heading").allTextContents(), ["Incluidas", "Creadas por agentes"]);
  assert.equal(await section.locator(".skill-card").count(), 2);
  const diagram = section.locator('.skill-card[data-skill-id="stack-diagram"]');
  assert.equal(await diagram.locator(".skill-card-name").innerText(), "Diagramas de arquitectura");
  assert.equal(await diagram.locator(".skill-chip").innerText(), "/diagram");
  assert.deepEqual(await diagram.locator("dt").allInnerTexts(), ["Ejemplo", "Necesita", "Autor"]);
  assert.equal(await diagram.locator("code").innerText(), "/diagram el stack de este proyecto");
  assert.equal(await diagram.getByRole("button").count(), 0, "a built-in skill cannot be deleted");
  assert.equal(await made.locator(".skill-card-name").innerText(), MADE);
  assert.equal(await made.locator(".skill-chip").count(), 0, "the name is the command");
  assert.equal(await made.locator(".skill-card-description").innerText(), "Resume la semana del proyecto");
  assert.match(await section.locator(".settings-note").innerText(), /~\/\.velto\/skills/);
  if (theme) {
    await atRest(page);
    await app.screenshot(`skills-settings-${theme}.png`);
  }

  // "Borrar" asks first: cancelled, nothing happens; confirmed, the skill goes.
  await answerDialogs(page);
  const remove = made.getByRole("button", { name: `Borrar la skill ${MADE}` });
  await remove.click();
  await until(() => page.evaluate(() => window.__dialogs.length === 1), 5000, "the confirmation");
  const asked = await page.evaluate(() => window.__dialogs[0]);
  assert.equal(asked.kind, "warning");
  assert.deepEqual(asked.buttons, { OkCancelCustom: ["Borrar", "Cancelar"] });
  assert.match(asked.message, new RegExp(`«${MADE}»`));
  await quietFor(300); // a look that the cancelled confirmation deletes nothing
  assert.equal(skillCalls(app, "skill_delete").length, 0);
  assert.equal(await made.count(), 1);
  await page.evaluate(() => window.__dialogAnswers.push(true));
  await remove.click();
  await until(() => made.count().then((n) => n === 0), 10000, "the card gone");
  assert.deepEqual(skillCalls(app, "skill_delete").map((c) => c.args), [{ id: MADE }]);
  assert.ok(!existsSync(join(home.appData, "skills", MADE)), "removed from the store");
  assert.match(await section.innerText(), /Todavía no hay ninguna\. Pide a cualquier agente «crea una skill para…»/);
}

describe("skills", () => {
  it("on this computer: two chats install once, /diagram, the import's notice, and Borrar after the confirmation", async () => {
    const home = makeHome();
    const project = prepareAgentHome(home.home);
    const store = twoChats({ id: PROJECT_ID, name: "demo", path: project, machineId: "local", color: "#5c7cfa" });
    await rig.withApp({ home, store }, ({ app }) =>
      skillsRoad(
        {
          app,
          home,
          remote: null,
          root: join(home.home, ".velto", "skills"),
          agentInput: () => readFileSync(join(home.home, "standin", "input.txt"), "utf8"),
        },
        "dark",
      ),
    );
  });

  describe("on a machine of the test sshd", () => {
    const fixture = suiteSshd();

    it("installs once over ssh for two chats, imports the skill made there, and Borrar removes it", async (t) => {
      const sshd = fixture.env;
      if (!sshd) return t.skip("no sshd fixture here");
      const remoteHome = sshd.VELTO_SSHD_KEY_HOME;
      const project = prepareAgentHome(remoteHome);
      execFileSync("chown", ["-R", `${sshd.VELTO_SSHD_KEY_USER}:`, remoteHome]);
      const machine = { id: "m1", name: "Llave", target: sshd.VELTO_SSHD_KEY_USER + "@127.0.0.1", port: Number(sshd.VELTO_SSHD_PORT) };
      const store = { machines: [machine], ...twoChats({ id: PROJECT_ID, name: "remoto", path: project, machineId: "m1", color: "#5c7cfa" }) };
      await rig.withClientApp(sshd, store, ({ app, home }) =>
        skillsRoad(
          {
            app,
            home,
            remote: { target: machine.target, port: machine.port },
            root: join(remoteHome, ".velto", "skills"),
            agentInput: () => readFileSync(join(remoteHome, "standin", "input.txt"), "utf8"),
          },
          null,
        ),
      );
    });
  });
});
