// The pure rules of the built-in agent: paths, globs, cuts, numbers, the
// tool table, the probe, the prompt, the body, trimming, stream lines,
// store names, edits and the reducer.
import { describe, expect, it } from "vitest";
import { globToRegex, isInsidePath, normalizePath, resolveToolPath } from "./paths";
import { cutOutput, cutText, wellFormed, wholeNumber } from "./text";
import { LOCAL_TOOLS, PROJECT_TOOLS, projectToolsFor, shownCall, brainToolDefinition } from "./tools";
import { buildRequestBody, buildSystemPrompt, contextSize, parseProbe, trimContext, TRIMMED, type ModelMessage } from "./model";
import { readStreamLine } from "./client";
import { storeFileName } from "./store";
import { withInterruptedCalls } from "./session";
import { countOccurrences, decodeFile, patchOf, replaceOnce } from "./patch";
import { reduceLocal } from "./reduce";
import { initialChatState } from "../../engine/store";
import type { ChatState } from "../../engine/types";

describe("paths", () => {
  it.each([
    ["a/./b//c/", "a/b/c"],
    ["/a/b/../../..", "/"],
    ["../x", "../x"],
    ["a/../../x", "../x"],
    ["~", "~"],
    ["~/a/..", "~"],
    ["C:/Users/../x", "C:/x"],
    ["", "."],
    ["/", "/"],
  ])("normalizePath(%j) = %j", (p, out) => expect(normalizePath(p)).toBe(out));

  it.each([
    ["src/a.ts", "/p", "/p/src/a.ts"],
    ["  ../etc/passwd ", "/p", "/etc/passwd"],
    ["/abs/x", "/p", "/abs/x"],
    ["~/n", "/p", "~/n"],
    ["sub\\f.txt", "C:/w", "C:/w/sub/f.txt"],
    ["sub\\f.txt", "/p", "/p/sub\\f.txt"],
    ["x", "/p/", "/p/x"],
  ])("resolveToolPath(%j, %j) = %j", (p, root, out) => expect(resolveToolPath(p, root)).toBe(out));

  it.each([
    ["/p", "/p", true],
    ["/p/a", "/p/", true],
    ["/pa", "/p", false],
    ["/etc/passwd", "/p", false],
    ["c:/W/x", "C:/w", true],
    ["/P/x", "/p", false],
  ])("isInsidePath(%j, %j) = %j", (p, folder, inside) => expect(isInsidePath(p, folder)).toBe(inside));

  it.each([
    ["*.json", "(^|/)[^/]*\\.json$"],
    ["src/**/*.ts", "^src/(.*/)?[^/]*\\.ts$"],
    ["**", "(^|/).*$"],
    ["a?(b)|{c}[d]^$+", "(^|/)a[^/]\\(b\\)\\|\\{c\\}\\[d\\]\\^\\$\\+$"],
  ])("globToRegex(%j)", (glob, re) => expect(globToRegex(glob)).toBe(re));

  it("glob expressions match as the tool means", () => {
    const re = new RegExp(globToRegex("src/**/*.tsx"));
    expect(["src/a.tsx", "src/x/y/b.tsx"].every((p) => re.test(p))).toBe(true);
    expect(re.test("lib/src/a.tsx")).toBe(false);
    expect(new RegExp(globToRegex("*.md")).test("docs/deep/README.md")).toBe(true);
  });
});

describe("cuts and numbers", () => {
  it("cuts tool output at 16000 units with the note, never inside a surrogate pair", () => {
    expect(cutOutput("a".repeat(20000))).toBe("a".repeat(16000) + "\n… (salida recortada: 4000 caracteres más)");
    expect(cutOutput("short")).toBe("short");
    const emoji = "a".repeat(15999) + "😀" + "b";
    const cut = cutOutput(emoji);
    expect(cut.startsWith("a".repeat(15999) + "\n")).toBe(true);
    expect(cut).toContain("(salida recortada: 3 caracteres más)");
    expect(cutText("x😀", 2)).toBe("x");
    expect(wellFormed("a\ud800b\udc00😀")).toBe("a\ufffdb\ufffd😀");
  });

  it.each([
    [undefined, 400, 400],
    [0, 1, 1],
    [-5, 400, 1],
    [3.9, 1, 3],
    ["12", 1, 12],
    ["abc", 400, 400],
    [1e21, 1, 1e9],
    [Infinity, 1, 1e9],
  ])("wholeNumber(%j, %j) = %j", (v, fallback, out) => expect(wholeNumber(v, fallback)).toBe(out));
});

describe("tools", () => {
  it("offers every tool in the list's order, and only the read-only ones in plan mode", () => {
    const names = (tools: readonly { name: string }[]) => tools.map((t) => t.name);
    expect(PROJECT_TOOLS.map((t) => t.function.name)).toEqual(names(LOCAL_TOOLS));
    expect(projectToolsFor("auto")).toEqual(PROJECT_TOOLS);
    expect(projectToolsFor("plan").map((t) => t.function.name)).toEqual(names(LOCAL_TOOLS.filter((t) => !t.writes)));
    const definition = (name: string) => PROJECT_TOOLS.find((t) => t.function.name === name)?.function;
    expect(definition("edit_file")).toMatchObject({
      description:
        "Replace one exact piece of text in a file. old_string must appear exactly once: include enough surrounding lines to make it unique. Read the file first.",
      parameters: { required: ["path", "old_string", "new_string"] },
    });
    expect(definition("read_file")?.parameters.properties.offset).toEqual({ type: "integer", description: "First line to read (1-based)" });
  });

  it.each([
    ["read_file", { path: "a", offset: 2 }, "/p/a", { name: "Read", input: { file_path: "/p/a", offset: 2 } }],
    ["list_files", {}, undefined, { name: "Glob", input: { pattern: "*" } }],
    ["search", { pattern: "x" }, undefined, { name: "Grep", input: { pattern: "x" } }],
    ["write_file", { path: "a", content: "c" }, "/p/a", { name: "Write", input: { file_path: "/p/a", content: "c" } }],
    ["run_command", { command: "ls" }, undefined, { name: "Bash", input: { command: "ls" } }],
    ["other", { q: 1 }, undefined, { name: "other", input: { q: 1 } }],
  ])("shows %s", (name, args, resolved, shown) => expect(shownCall(name, args, resolved)).toEqual(shown));

  it("turns a brain descriptor into a tool definition", () => {
    expect(brainToolDefinition({ name: "brain_read", description: "d", inputSchema: { properties: { path: { type: "string" } } } })).toEqual({
      type: "function",
      function: { name: "brain_read", description: "d", parameters: { type: "object", properties: { path: { type: "string" } }, required: [] } },
    });
  });
});

describe("probe, prompt and body", () => {
  it("parses the probe's five pieces, with defaults for missing ones", () => {
    const out = "Linux\n__VELTO_SEP__\n/home/a/p\n__VELTO_SEP__\nmain\n__VELTO_SEP__\na.ts\nb/c.ts\n__VELTO_SEP__\nAGENTS.md\nBe nice.\nTwo.";
    expect(parseProbe(out, "~/p")).toEqual({
      os: "Linux",
      root: "/home/a/p",
      branch: "main",
      files: ["a.ts", "b/c.ts"],
      notes: { file: "AGENTS.md", text: "Be nice.\nTwo." },
    });
    expect(parseProbe("", "~/p")).toEqual({ os: "Unix", root: "~/p", files: [] });
    // 5998 bytes and the first byte of a three-byte character, as head -c 6000 leaves it.
    const cut = parseProbe("Linux\n__VELTO_SEP__\n/p\n__VELTO_SEP__\n__VELTO_SEP__\n__VELTO_SEP__\nCLAUDE.md\n" + "a".repeat(5998) + "\ufffd", "/p");
    expect(cut.notes?.text).toBe("a".repeat(5998));
    expect(parseProbe("__VELTO_SEP__\n__VELTO_SEP__\n__VELTO_SEP__\n__VELTO_SEP__\nA.md\nok \ufffd", "/p").notes?.text).toBe("ok \ufffd");
  });

  it.each([
    [131072, 32768],
    [null, 8192],
    [4096, 4096],
  ])("context size of %j is %j", (len, size) => expect(contextSize(len)).toBe(size));

  const facts = { os: "Windows (PowerShell)", root: "C:/w", branch: "dev", files: ["a", "b"], notes: { file: "CLAUDE.md", text: "N" } };
  const now = Date.UTC(2026, 0, 5, 23, 59);

  it("writes the system prompt with tools, Windows, plan mode and instructions", () => {
    expect(buildSystemPrompt({ facts, mode: "plan", usesTools: true, instructions: "# Velto skills", now })).toBe(
      [
        "You are a coding agent working inside the user's project through Velto, a desktop app.",
        "Answer in the language the user writes in. Be concise and direct; use Markdown for code.",
        "",
        "How to work:",
        "- Use the tools to look at the project before answering questions about it. Don't guess file contents.",
        "- Read a file before editing it. Make small, precise edits with edit_file; old_string must match the file exactly.",
        "- Use run_command for builds, tests and git. Commands run in the project root.",
        "- Paths are relative to the project root.",
        "- This machine runs Windows: run_command runs Windows PowerShell 5.1, not bash. Use PowerShell syntax (e.g. `;` instead of `&&`).",
        "- When the task is done, reply with a short summary of what you did, without calling tools.",
        "- You are in read-only mode: you can look at the project but not change files or run commands.",
        "",
        "Environment:",
        "- Project root: C:/w",
        "- System: Windows (PowerShell)",
        "- Date: 2026-01-05",
        "- Git branch: dev",
        "",
        "Project files (first 2):",
        "  a",
        "  b",
        "",
        "Project instructions from CLAUDE.md:",
        "N",
        "",
        "# Velto skills",
      ].join("\n"),
    );
  });

  it("tells a model without tools that it cannot use them, and leaves out the instructions", () => {
    const p = buildSystemPrompt({ facts: { os: "Linux", root: "/p", files: [] }, mode: "manual", usesTools: false, instructions: "X", now });
    expect(p).toContain("\n\nYou can't use tools in this conversation: answer from what the user tells you.\n\nEnvironment:");
    expect(p).not.toContain("How to work:");
    expect(p.endsWith("- Date: 2026-01-05")).toBe(true);
  });

  it("builds the body with its members in order", () => {
    const tools = projectToolsFor("plan");
    const body = buildRequestBody({ model: "m", system: "S", messages: [{ role: "user", content: "hi" }], tools, thinks: true, numCtx: 4096 });
    expect(Object.keys(body)).toEqual(["model", "messages", "tools", "think", "options"]);
    expect(body.messages[0]).toEqual({ role: "system", content: "S" });
    const plain = buildRequestBody({ model: "m", system: "S", messages: [], thinks: false, numCtx: 8192 });
    expect(Object.keys(plain)).toEqual(["model", "messages", "options"]);
  });

  it("trims long outputs of all but the last four tool messages at 80 % of the context", () => {
    const tool = (n: number): ModelMessage => ({ role: "tool", content: "x".repeat(n), tool_name: "read_file" });
    const messages = [tool(201), { role: "user", content: "y".repeat(500) } as ModelMessage, tool(200), tool(300), tool(300), tool(300), tool(300), tool(300)];
    expect(trimContext(messages, 799, 1000)).toBe(messages);
    const trimmed = trimContext(messages, 800, 1000);
    expect(trimmed.map((m) => (m.content === TRIMMED ? "T" : m.content.length))).toEqual(["T", 500, 200, "T", 300, 300, 300, 300]);
    expect(trimmed[0].tool_name).toBe("read_file");
    expect(trimContext(trimmed, 900, 1000)).toBe(trimmed);
  });
});

describe("stream lines", () => {
  it.each([
    ["__VELTO_END__", { kind: "end" }],
    ["__VELTO_ERROR__Ollama respondió 404: nope", { kind: "error", message: "Ollama respondió 404: nope" }],
    ['{"error":"boom"}', { kind: "error", message: "boom" }],
    ['{"error":""}', { kind: "chunk", chunk: { error: "" } }],
    ["not json", { kind: "skip" }],
    ["42", { kind: "skip" }],
    ['{"message":{"content":"Hi"},"done":false}', { kind: "chunk", chunk: { message: { content: "Hi" }, done: false } }],
  ])("%s", (line, read) => expect(readStreamLine(line)).toEqual(read));
});

describe("a conversation kept in mid-turn", () => {
  const reply = (n: number): ModelMessage => ({
    role: "assistant",
    content: "",
    tool_calls: Array.from({ length: n }, (_, i) => ({ function: { name: `t${i}`, arguments: {} } })),
  });
  const result = (name: string): ModelMessage => ({ role: "tool", content: "ok", tool_name: name });
  const gap = (name: string): ModelMessage => ({ role: "tool", content: "interrupted", tool_name: name });
  const user: ModelMessage = { role: "user", content: "hola" };
  it.each<[string, ModelMessage[], ModelMessage[]]>([
    ["no reply yet", [user], []],
    ["a reply without calls", [user, { role: "assistant", content: "ya" }], []],
    ["no call answered", [user, reply(2)], [gap("t0"), gap("t1")]],
    ["one of two answered", [user, reply(2), result("t0")], [gap("t1")]],
    ["all answered", [user, reply(2), result("t0"), result("t1")], []],
    ["an earlier reply answered in full, the last one not", [user, reply(1), result("t0"), reply(1)], [gap("t0")]],
  ])("%s", (_name, messages, added) => {
    expect(withInterruptedCalls(messages)).toEqual([...messages, ...added]);
  });
});

describe("store names", () => {
  it.each([
    ["0b0c9d4e-1f2a-4b3c-8d4e-5f6a7b8c9d0e", "local-chat-0b0c9d4e-1f2a-4b3c-8d4e-5f6a7b8c9d0e.json"],
    ["../velto", null],
    ["conv-1", null],
    ["0b0c9d4e-1f2a-4b3c-8d4e-5f6a7b8c9d0e/x", null],
    ["", null],
  ])("%j", (id, name) => expect(storeFileName(id)).toBe(name));
});

describe("edits", () => {
  it("counts occurrences without overlap and replaces literally", () => {
    expect(countOccurrences("aaaa", "aa")).toBe(2);
    expect(countOccurrences("abc", "")).toBe(0);
    expect(replaceOnce("x = 1;", "1", "$&$1")).toBe("x = $&$1;");
  });

  it("decodes strict UTF-8 only, keeping a byte-order mark", () => {
    const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));
    expect(decodeFile(b64([0xef, 0xbb, 0xbf, 0x68, 0xc3, 0xa9]))).toEqual({ ok: true, text: "\ufeffhé" });
    expect(decodeFile(b64([0x63, 0x61, 0x66, 0xe9]))).toEqual({ ok: false, reason: "binary" });
    expect(decodeFile(b64([0x61, 0x00, 0x62]))).toEqual({ ok: false, reason: "binary" });
    expect(decodeFile(b64([0x61, 0x62]).replace(/(.{2})/, "$1\n"))).toEqual({ ok: true, text: "ab" });
  });

  it("gives hunks with three lines of context", () => {
    const before = "1\n2\n3\n4\n5\n6\n7\n8\n";
    const hunks = patchOf(before, before.replace("5\n", "five\n"));
    expect(hunks).toEqual([{ oldStart: 2, oldLines: 7, newStart: 2, newLines: 7, lines: [" 2", " 3", " 4", "-5", "+five", " 6", " 7", " 8"] }]);
    expect(patchOf("", "a\nb\n")[0].lines).toEqual(["+a", "+b"]);
  });
});

describe("reducer", () => {
  const working = (): ChatState => ({ ...initialChatState(), status: "working", timing: { busyMs: 10, turns: 1, turnStartedAt: 5 } });

  it("streams text and thinking into their own items and stops them at the reply's end", () => {
    let s = working();
    s = reduceLocal(s, { type: "agent/thinking", id: "thinking-1", delta: "hm" });
    s = reduceLocal(s, { type: "agent/text", id: "assistant-2", delta: "Ho" });
    s = reduceLocal(s, { type: "agent/text", id: "assistant-2", delta: "la" });
    expect(s.items).toEqual([
      { kind: "thinking", id: "thinking-1", text: "hm", streaming: true },
      { kind: "assistant", id: "assistant-2", text: "Hola", streaming: true },
    ]);
    s = reduceLocal(s, { type: "agent/reply-done" });
    expect(s.items.every((i) => "streaming" in i && i.streaming === false)).toBe(true);
    expect(reduceLocal(s, { type: "agent/reply-done" })).toBe(s);
  });

  it("shows calls, permission cards and the end of an interrupted turn", () => {
    let s = working();
    s = reduceLocal(s, { type: "agent/tool", call: { id: "call-1", name: "Bash", input: { command: "ls" }, status: "awaiting" } });
    s = reduceLocal(s, {
      type: "agent/permission",
      item: { kind: "permission", id: "permission-2", toolUseId: "call-1", toolName: "Bash", input: {}, suggestions: [{ type: "session" }] },
    });
    expect(s.status).toBe("awaiting");
    s = reduceLocal(s, { type: "agent/tool", call: { id: "call-3", name: "Read", input: {}, status: "running" } });
    s = reduceLocal(s, { type: "agent/tool-update", id: "call-3", patch: { status: "ok", result: "r" } });
    s = reduceLocal(s, { type: "agent/context", used: 1200, window: 8192 });
    s = reduceLocal(s, { type: "agent/turn-end", durationMs: 40, interrupted: true });
    const kinds = s.items.map((i) => i.kind);
    expect(kinds).toEqual(["tools", "permission", "tools", "notice", "result"]);
    expect(s.items[0]).toMatchObject({ calls: [{ status: "error" }] });
    expect(s.items[1]).toMatchObject({ decision: "deny" });
    expect(s.items[2]).toMatchObject({ calls: [{ status: "ok", result: "r" }] });
    expect(s.items[3]).toMatchObject({ text: "Interrumpido" });
    expect(s.items[4]).toMatchObject({ costUsd: 0, durationMs: 40, isError: false, subtype: "error_during_execution" });
    expect(s.status).toBe("idle");
    expect(s.context).toEqual({ used: 1200, window: 8192 });
    expect(s.timing).toEqual({ busyMs: 50, turns: 2, lastTurnMs: 40 });
  });

  it("ends a failed turn with an error item and an error result", () => {
    const s = reduceLocal(working(), { type: "agent/turn-end", durationMs: 1, error: "Elige un modelo de Ollama para empezar.", interrupted: false });
    expect(s.items.map((i) => i.kind)).toEqual(["error", "result"]);
    expect(s.items[1]).toMatchObject({ isError: true, subtype: "error" });
  });
});
