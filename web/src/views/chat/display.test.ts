import { describe, expect, it } from "vitest";
import {
  alwaysLabel,
  applyPick,
  checkedKey,
  chipPanelPlace,
  closingReplies,
  commandRows,
  completionTrigger,
  errorAction,
  levelColor,
  permissionTitle,
  questionAnswers,
  rankFiles,
  toolRow,
} from "./display";
import { claudeModels } from "./texts";

describe("chat rules", () => {
  const cwd = "/p/app";
  const turns = [{ kind: "user" }, { kind: "assistant" }, { kind: "tools" }, { kind: "assistant" }, { kind: "result" }, { kind: "user" }, { kind: "assistant" }];
  it.each<[string, () => unknown, unknown]>([
    ["read row, path relative", () => toolRow("Read", { file_path: "/p/app/src/a.ts" }, cwd), { sign: "file", label: "Leer", chip: "src/a.ts", mono: true }],
    ["write of three lines", () => toolRow("Write", { file_path: "/x/b.md", content: "a\nb\nc\n" }, cwd).label, "Escribir 3 líneas"],
    ["write of one line", () => toolRow("Write", { file_path: "b", content: "a" }, cwd).label, "Escribir 1 línea"],
    ["write without content", () => toolRow("Write", { file_path: "b" }, cwd).label, "Escribir"],
    ["bash chip is the command", () => toolRow("Bash", { command: "ls -la" }, cwd).chip, "ls -la"],
    ["todos count the open ones", () => toolRow("TodoWrite", { todos: [{ status: "completed" }, { status: "pending" }, { status: "in_progress" }] }, cwd).chip, "2 pendientes"],
    ["todos without a list", () => toolRow("TodoWrite", {}, cwd).chip, "0 pendientes"],
    ["brain search", () => toolRow("mcp__velto-brain__brain_search", { query: "deploy" }, cwd).label, "Buscar en el cerebro"],
    ["other tool name", () => toolRow("mcp__github__create_issue", {}, cwd), { sign: "spark", label: "github · create_issue", mono: false }],
    ["permission edit", () => permissionTitle("Edit", { file_path: "/p/app/a.ts" }, undefined, cwd), { verb: "editar", target: "a.ts" }],
    ["permission bash", () => permissionTitle("Bash", { command: "rm -rf x" }, "borra", cwd), { verb: "ejecutar un comando" }],
    ["permission other", () => permissionTitle("mcp__velto__Grep", {}, "busca", cwd), { verb: "usar velto__Grep", target: "busca" }],
    ["always, no suggestion", () => alwaysLabel([]), null],
    ["always, accept edits", () => alwaysLabel([{ type: "setMode", mode: "acceptEdits" }]), "Aceptar ediciones en esta sesión"],
    ["always, rule with content", () => alwaysLabel([{ type: "addRules", rules: [{ toolName: "Bash", ruleContent: "npm test:*" }] }]), "Permitir siempre Bash(npm test:*)"],
    ["always, rule without content", () => alwaysLabel([{ type: "addRules", rules: [{ toolName: "WebFetch" }] }]), "Permitir siempre WebFetch"],
    ["always, other", () => alwaysLabel([{ type: "session" }]), "Permitir siempre"],
    ["error: log-in words", () => errorAction("claude", "Invalid API key · Please run /login"), "login"],
    ["error: 401 alone", () => errorAction("codex", "HTTP 401 Unauthorized"), "login"],
    ["error: 4012 is no 401", () => errorAction("codex", "code 4012"), null],
    ["error: installation words", () => errorAction("claude", "No se encontró `claude` en este equipo."), "install"],
    ["error: not found", () => errorAction("codex", "sh: not found: codex"), "install"],
    ["error: local agent offers nothing", () => errorAction("local", "not logged in"), null],
    ["trigger @ at the start", () => completionTrigger("@src/Ma"), { kind: "@", query: "src/ma", at: 0 }],
    ["trigger @ after a space", () => completionTrigger("mira @"), { kind: "@", query: "", at: 5 }],
    ["@ inside a word is no trigger", () => completionTrigger("ana@example"), null],
    ["trigger / at the very start", () => completionTrigger("/dia"), { kind: "/", query: "dia", at: 0 }],
    ["/ after text is no trigger", () => completionTrigger("hola /dia"), null],
    ["/ after a space in the query", () => completionTrigger("/diagram el"), null],
    ["pick replaces the query", () => applyPick("mira @sr", { kind: "@", query: "sr", at: 5 }, "src/a.ts"), "mira @src/a.ts "],
    ["files ranked", () => rankFiles(["src/foo/main.ts", "main.ts", "lib/domain.ts", "docs/x/main-notes.md", "x/y"], "main"), ["main.ts", "src/foo/main.ts", "docs/x/main-notes.md", "lib/domain.ts"]],
    ["files without query", () => rankFiles(Array.from({ length: 10 }, (_, i) => `f${i}`), "").length, 8],
    ["model check exact", () => checkedKey(claudeModels, "sonnet"), "sonnet"],
    ["model check contained", () => checkedKey(claudeModels, "claude-opus-4-1"), "opus"],
    ["model check longest contained", () => checkedKey([{ key: "gpt-5", name: "", tag: "" }, { key: "gpt-5-codex", name: "", tag: "" }], "gpt-5-codex-high"), "gpt-5-codex"],
    ["model check none", () => checkedKey(claudeModels, "llama"), undefined],
    ["colour red", () => levelColor(0.85), "red"],
    ["colour orange", () => levelColor(0.6), "orange"],
    ["colour green", () => levelColor(0.59), "green"],
    ["answers", () => questionAnswers([{ question: "A" }, { question: "B" }, { question: "C" }], [["x", "y"], ["z"], []], ["", "  libre  ", ""]), { A: "x, y", B: "libre" }],
    ["chip panel below", () => chipPanelPlace({ left: 5, top: 100, bottom: 120 }, 14, { width: 1000, height: 800 }), { left: 12, top: 126 }],
    ["chip panel above, kept on screen", () => chipPanelPlace({ left: 900, top: 600, bottom: 620 }, 14, { width: 1000, height: 800 }), { left: 680, bottom: 206 }],
    ["closing replies", () => [...closingReplies(turns)], [3, 6]],
    ["closing replies of a stretch whose last reply another follows", () => [...closingReplies(turns, 1, 3)], []],
    ["closing replies of a stretch whose last reply a result follows", () => [...closingReplies(turns, 2, 4)], [3]],
    ["closing replies of a stretch at the end", () => [...closingReplies(turns, 5, 7)], [6]],
  ])("%s", (_name, run, expected) => {
    expect(run()).toEqual(expected);
  });

  it("lists skills before the agent's commands, without doubles, at most 8", () => {
    const skills = [
      { command: "diagram", aliases: ["stack-diagram"], name: "Diagramas de arquitectura", description: "Dibuja", builtin: true },
      { command: "deploy", aliases: [], name: "deploy", description: "Despliega", builtin: false },
    ];
    expect(commandRows(skills, ["deploy", "doctor", "compact"], "d")).toEqual([
      { command: "diagram", detail: "Diagramas de arquitectura", tag: "Velto" },
      { command: "deploy", detail: "Despliega", tag: "Tuya" },
      { command: "doctor" },
    ]);
    expect(commandRows(skills, [], "stack")).toHaveLength(1);
    expect(commandRows([], Array.from({ length: 12 }, (_, i) => `c${i}`), "c")).toHaveLength(8);
  });
});
