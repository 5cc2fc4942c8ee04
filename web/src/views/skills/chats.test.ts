// @vitest-environment jsdom
// The skills module in the chat engine: the controller with the real hook,
// the core behind a recording bridge.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { disposeClosedChats, ensureChat, sendMessage } from "../chat/engine/controller";
import { chatStates } from "../chat/engine/store";
import { setChatEnvironment, skillsHook } from "../chat/engine/environment";
import { itemsFromTranscript } from "../chat/agents/claude/protocol";
import { claudeAgent } from "../chat/agents/claude";
import { installAgents } from "../chat/engine/agents";
import { skillCommandFromText } from "./requests";
import { skillsHookFor } from "./chats";
import { Skills } from "./skills";
import * as commands from "../../lib/commands";
import type { SkillInfo } from "../../lib/commands";
import { skillRequestText } from "./requests";
import { toSkill } from "./display";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  ok(value: unknown): void;
  fail(text: string): void;
}
let calls: Call[] = [];

beforeEach(() => {
  installAgents([claudeAgent]);
  calls = [];
  window.webkit = {
    messageHandlers: {
      velto: {
        postMessage(text: string) {
          const { id, cmd, args } = JSON.parse(text);
          const receive = (m: unknown) => window.__veltoReceive!(m as never);
          const call: Call = { cmd, args, ok: (ok) => receive({ id, ok }), fail: (err) => receive({ id, err }) };
          calls.push(call);
          if (cmd === "chat_send" || cmd === "chat_stop") queueMicrotask(() => call.ok(null));
        },
      },
    },
  };
});

afterEach(() => {
  disposeClosedChats(new Set());
  setChatEnvironment(null);
});

const flush = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
};
const info = (id: string, builtin = false, hidden = false): SkillInfo => ({ id, description: "", builtin, hidden });
const CATALOG = [info("skill-creator", true, true), info("stack-diagram", true), info("informe")];
const F = (id: string) => `/home/ana/.velto/skills/${id}`;

/** A skills instance over the bridge's commands, as the page has it. */
function pageLikeSkills() {
  const { skillDelete, skillInstall, skillsCatalog, skillsImport } = commands;
  return new Skills({ catalog: skillsCatalog, install: (c, id, r) => skillInstall(c, id, r), importSkills: skillsImport, remove: skillDelete });
}

const pending = (cmd: string) => calls.filter((c) => c.cmd === cmd);
const sentTexts = () =>
  pending("chat_send").map((c) => {
    const m = JSON.parse(c.args.line as string);
    return m.message.content as string;
  });

/** A claude chat on this computer once the catalog is read and the skills installed: its chat_start call. */
async function claudeChatWithSkills() {
  setChatEnvironment({ skills: skillsHookFor(pageLikeSkills()) });
  ensureChat("k", { agent: "claude", cwd: "/p" });
  await flush();
  pending("skills_catalog")[0].ok(CATALOG);
  await flush();
  for (const c of pending("skill_install")) c.ok(F(c.args.id as string));
  await flush();
  return pending("chat_start")[0];
}

describe("skills in a chat", () => {
  it("claude starts with the section; a slash command waits for its install and later messages keep the order typed", async () => {
    const start = await claudeChatWithSkills();
    expect(String(start.args.options && (start.args.options as { systemPrompt?: string }).systemPrompt).split("\n")[0]).toBe("# Velto skills");
    start.ok(7);
    await flush();

    sendMessage("k", "/diagram el stack");
    sendMessage("k", "y luego esto");
    sendMessage("k", "/compact");
    await flush();
    // Shared with the finished installation: nothing asked again, delivered in order.
    expect(sentTexts()).toEqual([
      skillRequestText(toSkill(info("stack-diagram", true)), F("stack-diagram"), "el stack"),
      "y luego esto",
      "/compact",
    ]);
    expect(chatStates.getState().k.items.map((i) => (i as { text?: string }).text)).toEqual(["/diagram el stack", "y luego esto", "/compact"]);
  });

  it("a message typed after a slash command whose install is pending goes after it; a failed install sends nothing and lets the rest go", async () => {
    const skills = pageLikeSkills();
    setChatEnvironment({ skills: skillsHookFor(skills) });
    const loaded = skills.loadSkills();
    pending("skills_catalog")[0].ok(CATALOG);
    await loaded;
    ensureChat("k", { agent: "claude", cwd: "/p", remote: { target: "pi", port: 2222 } });
    await flush();
    sendMessage("k", "/informe");
    sendMessage("k", "hola");
    sendMessage("k", "/diagram");
    sendMessage("k", "adiós");
    await flush();
    expect(sentTexts()).toEqual([]);
    // The slash commands and the chat start's installations begin beside the connection step: one call per skill.
    const calls = (id: string) => pending("skill_install").filter((c) => c.args.id === id);
    expect(pending("skill_install").map((c) => c.args.id as string).sort()).toEqual(["informe", "skill-creator", "stack-diagram"]);
    calls("stack-diagram")[0].ok("/home/pi/.velto/skills/stack-diagram");
    await flush();
    // Failed before the connection was up: the slash command fails, the chat start tries once more after it.
    calls("informe")[0].fail("No se pudo preparar la skill: sin espacio");
    await flush();
    expect(calls("informe")).toHaveLength(1);
    pending("ssh_connect")[0].ok({ os: "posix" });
    await flush();
    expect(calls("informe")).toHaveLength(2);
    calls("informe")[1].ok("/home/pi/.velto/skills/informe");
    calls("skill-creator")[0].ok("/home/pi/.velto/skills/skill-creator");
    await flush();
    expect(sentTexts()).toEqual([]);
    expect((pending("chat_start")[0].args.options as { systemPrompt: string }).systemPrompt).toContain("- /informe — informe (/home/pi/.velto/skills/informe/SKILL.md)");
    // The lines waited for the chat start; they go out in the order typed.
    pending("chat_start")[0].ok(3);
    await flush();
    expect(sentTexts()).toEqual(["hola", skillRequestText(toSkill(info("stack-diagram", true)), "/home/pi/.velto/skills/stack-diagram", ""), "adiós"]);
    const items = chatStates.getState().k.items;
    expect(items.filter((i) => i.kind === "error").map((i) => (i as { text: string }).text)).toEqual(["No se pudo preparar la skill: sin espacio"]);
  });

  it("before the catalog is known a slash command waits for it, then sends the request or the text as typed", async () => {
    setChatEnvironment({ skills: skillsHookFor(pageLikeSkills()) });
    ensureChat("k", { agent: "codex", cwd: "/p" });
    const hook = skillsHook();
    const early = hook.command("/diagram", "/p", null);
    const agentOwn = hook.command("/compact", "/p", null);
    expect(hook.command("hola", "/p", null)).toBeNull();
    const texts = Promise.all([early!.prepare(), agentOwn!.prepare()]);
    await flush();
    pending("skills_catalog")[0].ok(CATALOG);
    await flush();
    for (const c of pending("skill_install")) c.ok(F(c.args.id as string));
    const [diagram, compact] = await texts;
    expect(diagram.startsWith("Usa la skill «stack-diagram» para esta petición.")).toBe(true);
    expect(compact).toBe("/compact");
    expect(hook.folders(null)).toContain(F("stack-diagram"));
    expect(hook.root(null)).toBe("/home/ana/.velto/skills");
  });

  it("a resumed claude transcript shows a skill request as its command", () => {
    const skills = pageLikeSkills();
    setChatEnvironment({ skills: skillsHookFor(skills) });
    const request = skillRequestText(toSkill(info("stack-diagram", true)), F("stack-diagram"), "un diagrama de la arquitectura de este proyecto");
    const line = JSON.stringify({ type: "user", message: { role: "user", content: request }, timestamp: "2025-01-05T10:00:00Z" });
    expect(itemsFromTranscript(line)).toMatchObject([{ kind: "user", text: "/diagram" }]);
    expect(skillCommandFromText("hola", [], () => toSkill(info("x")))).toBe("hola");
  });

  it("imports after each turn and tells what came: new commands and rejections not reported before", async () => {
    const start = await claudeChatWithSkills();
    start.ok(9);
    await flush();
    const channel = Number(String(start.args.onEvent).slice("__CHANNEL__:".length));
    const result = () => window.__veltoReceive!({ channel, text: JSON.stringify({ type: "result", total_cost_usd: 0, duration_ms: 1 }) } as never);
    for (let turn = 0; turn < 2; turn++) {
      sendMessage("k", "crea una skill para informes");
      await flush();
      result();
      await flush();
      const imp = pending("skills_import")[turn];
      expect(imp.args).toEqual({ cwd: "/p", remote: null });
      imp.ok({ imported: turn ? [] : ["informe-semanal"], rejected: [["Mala", "ya hay una skill de Velto con ese nombre"]] });
      await flush();
      if (!turn) pending("skills_catalog")[1].ok([...CATALOG, { ...info("informe-semanal"), description: "Informe" }]);
      await flush();
    }
    const notices = chatStates.getState().k.items.filter((i) => i.kind === "notice").map((i) => (i as { text: string }).text);
    expect(notices).toEqual(["Nueva skill disponible: /informe-semanal", "No se pudo guardar la skill «Mala»: ya hay una skill de Velto con ese nombre"]);
  });
});
