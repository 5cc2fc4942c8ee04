// The chat engine with the real claude and codex programs from npm (the test
// project tests/agents-npm), not logged in, behind the real harness: codex's
// app server answers the start-up sequence and starts a thread; claude in
// stream-JSON mode says it is not logged in, and the chat shows it as an error.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { agentHome, engineRig, npmAgentsDir } from "./testing/rig.mjs";

const installed = existsSync(join(npmAgentsDir, "claude")) && existsSync(join(npmAgentsDir, "codex"));
const skip = installed ? false : "tests/agents-npm is not installed (scripts/setup runs npm ci there)";

const rig = engineRig({ skip });

test("the real codex app server answers the start-up sequence and starts a thread", { skip }, async () => {
  const home = agentHome([npmAgentsDir]);
  await rig.withEngine(home, async (app) => {
    await app.page.evaluate((cwd) => window.veltoChat.ensureChat("k", { agent: "codex", cwd }), home.project);
    const idle = await app.waitState("k", (s) => s.status === "idle" && typeof s.sessionId === "string", 60000, "codex's thread");
    assert.match(idle.sessionId, /^[0-9a-f-]{36}$/);
    assert.ok(Array.isArray(idle.models) && idle.models.length > 0, "codex lists its models");
    assert.ok(!idle.items.some((i) => i.kind === "error"), JSON.stringify(idle.items));
  });
});

test("the real codex, offline and not logged in: what it retries is the chat's status line, and Detener ends the turn", { skip }, async () => {
  const home = agentHome([npmAgentsDir]);
  await rig.withEngine(home, async (app) => {
    await app.page.evaluate((cwd) => {
      window.veltoChat.ensureChat("k", { agent: "codex", cwd });
      window.veltoChat.sendMessage("k", "hola");
    }, home.project);
    // Offline it retries ("Reconnecting... 2/5 (stream disconnected …)"); with a network it may refuse at once.
    const told = await app.waitState("k", (s) => (s.retrying ?? "") !== "" || s.items.some((i) => i.kind === "error"), 60000, "codex's retry or error");
    if (told.retrying !== undefined) {
      assert.equal(told.status, "working");
      assert.ok(!told.items.some((i) => i.kind === "error"), "a retried error is no error item");
      await app.page.evaluate(() => window.veltoChat.interrupt("k"));
      const idle = await app.waitState("k", (s) => s.status === "idle", 30000, "the interrupted turn's end");
      assert.equal(idle.retrying, undefined);
    }
  });
});

test("the real claude, not logged in, shows that as an error item", { skip }, async () => {
  const home = agentHome([npmAgentsDir]);
  await rig.withEngine(home, async (app) => {
    await app.page.evaluate((cwd) => {
      window.veltoChat.ensureChat("k", { agent: "claude", cwd, permissionMode: "manual" });
      window.veltoChat.sendMessage("k", "hola");
    }, home.project);
    const shown = await app.waitState("k", (s) => s.items.some((i) => i.kind === "error"), 60000, "claude's error");
    const error = shown.items.find((i) => i.kind === "error");
    assert.match(error.text, /not logged in/i);
    assert.equal(typeof shown.sessionId, "string");
  });
});
