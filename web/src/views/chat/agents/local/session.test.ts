// Whole turns of the built-in agent with a scripted model and the real POSIX
// scripts run by /bin/sh in a temporary project.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { makeProject, SLOW, type Project } from "./fixture.mjs";
import { call, makeSession } from "./testkit";
import { texts } from "./session";
import { TRIMMED, TRIM_NOTICE } from "./model";
import { LOCAL_TOOLS } from "./tools";

// Real shell runs: give a loaded machine time.
vi.setConfig({ testTimeout: 60000 * SLOW });

let p: Project;
let root: string;
let outside: string;
let skills: string;
const join = (...pieces: string[]) => p.path(...pieces);

beforeAll(() => {
  p = makeProject();
  ({ root, outside, skills } = p);
});
afterAll(() => p.remove());

describe("reading and searching", () => {
  it("reads numbered lines, from line 1 for offset 0, one line for a negative limit, with the total", async () => {
    const t = makeSession({
      cwd: root,
      replies: [
        { tool_calls: [call("read_file", { path: "lines.txt" }), call("read_file", '{"path":"lines.txt","offset":0,"limit":-5}')] },
        { content: "ok" },
      ],
    });
    await t.turn("lee");
    const [whole, one] = t.toolTexts();
    expect(whole.split("\n").slice(0, 2)).toEqual(["     1\tline 1", "     2\tline 2"]);
    expect(whole.trimEnd().endsWith("   400\tline 400\n… (1000 líneas en total)")).toBe(true);
    expect(one).toBe("     1\tline 1\n… (1000 líneas en total)\n");
    const tools = t.state().items.find((i) => i.kind === "tools");
    expect(tools).toMatchObject({ calls: [{ name: "Read", input: { file_path: join(root, "lines.txt") }, status: "ok" }, { status: "ok" }] });
    expect(t.asked).toEqual([]);
  });

  it("searches and lists with the project's texts for nothing found", async () => {
    const t = makeSession({
      cwd: root,
      replies: [
        {
          tool_calls: [
            call("search", { pattern: "export default" }),
            call("search", { pattern: "nothing-like-this" }),
            call("list_files", { pattern: "src/**/*.ts" }),
            call("list_files", { pattern: "*.none" }),
            call("search", {}),
          ],
        },
        {},
      ],
    });
    await t.turn("busca");
    const [found, none, listed, empty, missing] = t.toolTexts();
    expect(found).toMatch(/src\/app\.ts:2:export default a;/);
    expect(none).toBe("Sin coincidencias.");
    expect(listed).toBe("src/app.ts");
    expect(empty).toBe("No hay archivos que coincidan.");
    expect(missing).toBe("Error: missing pattern");
  });
});

describe("edits and writes", () => {
  it("refuses an old_string found twice or not at all, and a file that is too large or not UTF-8; writes nothing", async () => {
    const t = makeSession({
      cwd: root,
      replies: [
        {
          tool_calls: [
            call("edit_file", { path: "twice.txt", old_string: "x = 1", new_string: "y" }),
            call("edit_file", { path: "twice.txt", old_string: "", new_string: "y" }),
            call("edit_file", { path: "big.txt", old_string: "y", new_string: "z" }),
            call("edit_file", { path: "latin1.txt", old_string: "caf", new_string: "CAF" }),
            call("edit_file", { path: "nope.txt", old_string: "a", new_string: "b" }),
          ],
        },
        {},
      ],
    });
    await t.turn("edita");
    expect(t.toolTexts()).toEqual([
      "Error: old_string appears 2 times. Include more surrounding lines so it is unique.",
      "Error: old_string not found in the file. Read the file again and copy the text exactly.",
      "Error: " + texts.tooLarge,
      "Error: " + texts.notText,
      "Error: file not found: nope.txt",
    ]);
    expect(p.read(join(root, "twice.txt"))).toBe("x = 1\nx = 1\n");
    expect(p.bytes(join(root, "latin1.txt"))).toEqual([0x63, 0x61, 0x66, 0xe9, 0x0a]);
    expect(p.read(join(root, "big.txt")).length).toBe(300 * 1024);
  });

  it("asks in manual mode with the change shown; 'always' spares later edits only", async () => {
    const t = makeSession({
      cwd: root,
      mode: "manual",
      policy: (item) => ({ decision: item.toolName === "Edit" ? "always" : item.toolName === "Bash" ? "deny" : "allow", reason: "  no hoy " }),
      replies: [
        { tool_calls: [call("edit_file", { path: "src/app.ts", old_string: "const a = 1;", new_string: "const a = '$&';" })] },
        {
          tool_calls: [
            call("edit_file", { path: "src/app.ts", old_string: "export default a;", new_string: "export { a };" }),
            call("write_file", { path: "new/dir/n.txt", content: "a\nb\n" }),
            call("run_command", { command: "touch ran.txt" }),
          ],
        },
        {},
      ],
    });
    await t.turn("cambia");
    expect(t.asked.map((a) => [a.toolName, a.description])).toEqual([
      ["Edit", undefined],
      ["Write", undefined],
      ["Bash", undefined],
    ]);
    expect(t.asked[0].patch?.[0].lines).toContain("+const a = '$&';");
    expect(t.asked[0].suggestions).toEqual([{ type: "session" }]);
    expect(p.read(join(root, "src/app.ts"))).toBe("const a = '$&';\nexport { a };\n");
    expect(p.read(join(root, "new/dir/n.txt"))).toBe("a\nb\n");
    expect(p.exists(join(root, "ran.txt"))).toBe(false);
    expect(t.toolTexts()).toEqual([
      "Edited src/app.ts.",
      "Edited src/app.ts.",
      "Wrote new/dir/n.txt (3 lines).",
      texts.denied + " Reason: no hoy",
    ]);
    const calls = t.state().items.flatMap((i) => (i.kind === "tools" ? i.calls : []));
    expect(calls.map((c) => c.status)).toEqual(["ok", "ok", "ok", "denied"]);
    expect(calls[0].filePath).toBe(join(root, "src/app.ts"));
  });

  it("in acceptEdits writes unasked inside the project but asks before a command", async () => {
    const t = makeSession({
      cwd: root,
      mode: "acceptEdits",
      replies: [{ tool_calls: [call("write_file", { path: "ae.txt", content: "x" }), call("run_command", { command: "echo hi" })] }, {}],
    });
    await t.turn("go");
    expect(t.asked.map((a) => a.toolName)).toEqual(["Bash"]);
    expect(t.toolTexts()).toEqual(["Wrote ae.txt (1 lines).", "hi\n[exit code 0]"]);
  });
});

describe("outside the project", () => {
  it("asks for a path outside, also through a link and in auto mode; skill folders read unasked", async () => {
    const t = makeSession({
      cwd: root,
      mode: "auto",
      readRoots: [skills],
      policy: (item) => ({ decision: String(item.input.file_path ?? "").includes("secret") ? "deny" : "allow" }),
      replies: [
        {
          tool_calls: [
            call("read_file", { path: "../elsewhere/secret.txt" }),
            call("read_file", { path: "link/secret.txt" }),
            call("write_file", { path: "link/planted.txt", content: "p" }),
            call("read_file", { path: join(skills, "diagram", "SKILL.md") }),
            call("edit_file", { path: join(skills, "diagram", "SKILL.md"), old_string: "skill", new_string: "SKILL" }),
          ],
        },
        {},
      ],
    });
    await t.turn("mira fuera");
    // Through the link, the question says where the path leads.
    expect(t.asked.map((a) => [a.toolName, a.description])).toEqual([
      ["Read", texts.outside],
      ["Read", texts.leadsOut(`${outside}/secret.txt`)],
      ["Write", texts.leadsOut(`${outside}/planted.txt`)],
      ["Edit", texts.outside],
    ]);
    const [a, b, c, d, e] = t.toolTexts();
    expect([a, b]).toEqual([texts.denied, texts.denied]);
    expect(c).toBe("Wrote link/planted.txt (1 lines).");
    expect(p.exists(join(outside, "planted.txt"))).toBe(true);
    expect(d).toBe("     1\tskill text\n");
    expect(e).toBe("Edited " + join(skills, "diagram", "SKILL.md") + ".");
  });
});

describe("commands", () => {
  it("reports exit codes, empty output and a stopped command", async () => {
    const t = makeSession({
      cwd: root,
      replies: [{ tool_calls: [call("run_command", { command: "echo out; echo err >&2; exit 2" }), call("run_command", { command: "true" })] }, {}],
    });
    await t.turn("corre");
    expect(t.toolTexts()).toEqual(["out\n\nerr\n[exit code 2]", "(no output)\n[exit code 0]"]);
    const calls = t.state().items.flatMap((i) => (i.kind === "tools" ? i.calls : []));
    expect(calls.map((c) => [c.status, c.result])).toEqual([
      ["error", "out\n\nerr"],
      ["ok", "exit code 0"],
    ]);
  });

  it("is killed by an interrupt; the calls left get 'interrupted' and the turn ends interrupted", async () => {
    const t = makeSession({
      cwd: root,
      replies: [{ tool_calls: [call("run_command", { command: "sleep 300" }, "call_0"), call("read_file", { path: "lines.txt" }, "call_0")] }],
    });
    const done = t.turn("espera");
    // Interrupted once the command runs, however long the machine takes to start it.
    await vi.waitFor(() => expect(t.shell.runs.some((r) => r.script.includes("sleep 300"))).toBe(true), { timeout: 20000 * SLOW, interval: 5 });
    const stopped = Date.now();
    t.session.interrupt();
    await done;
    // Far below the sleep: the command was killed, not waited for.
    expect(Date.now() - stopped).toBeLessThan(60000);
    expect(t.toolTexts()).toEqual(["(no output)\n[stopped]", "interrupted"]);
    const last = t.state().items[t.state().items.length - 1];
    expect(last).toMatchObject({ kind: "result", subtype: "error_during_execution" });
    expect(t.state().items.some((i) => i.kind === "notice" && i.text === "Interrumpido")).toBe(true);
    expect(t.saved).toHaveLength(1);
  });
});

describe("interrupting a question", () => {
  it("records the asked call and the ones after it as interrupted, not denied", async () => {
    const t = makeSession({
      cwd: root,
      mode: "manual",
      policy: () => "wait",
      replies: [{ tool_calls: [call("write_file", { path: "w.txt", content: "x" }), call("list_files", {})] }],
    });
    const done = t.turn("escribe");
    while (t.asked.length === 0) await new Promise((ok) => setTimeout(ok, 10));
    t.session.interrupt();
    await done;
    expect(t.toolTexts()).toEqual(["interrupted", "interrupted"]);
    expect(p.exists(join(root, "w.txt"))).toBe(false);
  });
});

describe("turns", () => {
  it("plan mode offers the read-only tools and refuses a writing one; brain tools still run", async () => {
    const brainCalls: unknown[] = [];
    const t = makeSession({
      cwd: root,
      mode: "plan",
      brain: {
        tools: [{ type: "function", function: { name: "brain_search", description: "d", parameters: { type: "object", properties: {}, required: [] } } }],
        call: async (name, input) => (brainCalls.push([name, input]), "hit"),
      },
      replies: [{ tool_calls: [call("write_file", { path: "p.txt", content: "x" }), call("brain_search", { query: "q" })] }, {}],
    });
    await t.turn("plan");
    expect(t.model.bodies[0].tools?.map((x) => x.function.name)).toEqual([...LOCAL_TOOLS.filter((x) => !x.writes).map((x) => x.name), "brain_search"]);
    expect(t.model.bodies[0].messages[0].content).toContain("- You are in read-only mode");
    expect(t.toolTexts()).toEqual(["Error: " + texts.readOnly, "hit"]);
    expect(brainCalls).toEqual([["brain_search", { query: "q" }]]);
    const calls = t.state().items.flatMap((i) => (i.kind === "tools" ? i.calls : []));
    expect(calls.map((c) => c.name)).toEqual(["Write", "mcp__velto-brain__brain_search"]);
  });

  it("stops after 50 steps with the notice", async () => {
    const replies = Array.from({ length: 50 }, () => ({ tool_calls: [call("list_files", {}, "call_0")] }));
    // The limit is the loop's, not the shell's: fifty shells on a loaded machine only add time.
    const runner = { run: async () => ({ stdout: "a.txt\n", stderr: "", code: 0, truncated: false, timedOut: false }), kill() {} };
    const t = makeSession({ cwd: root, replies, runner });
    await t.turn("sin fin");
    expect(t.model.bodies).toHaveLength(50);
    expect(t.state().items.some((i) => i.kind === "notice" && i.text === texts.stepLimit)).toBe(true);
    const ids = t.state().items.flatMap((i) => (i.kind === "tools" ? i.calls.map((c) => c.id) : []));
    expect(new Set(ids).size).toBe(50);
    expect(t.session.messages[1].tool_calls?.[0].id).toBe("call_0");
  });

  it("fails without a model, keeps the user message and saves", async () => {
    const t = makeSession({ cwd: root, model: "", replies: [] });
    await t.turn("hola");
    expect(t.state().items.map((i) => i.kind)).toEqual(["error", "result"]);
    expect(t.session.messages).toEqual([{ role: "user", content: "hola" }]);
    expect(t.saved).toEqual([{ sessionId: "0b0c9d4e-1f2a-4b3c-8d4e-5f6a7b8c9d0e", model: "", messages: [{ role: "user", content: "hola" }] }]);
  });

  it("sends no tools to a model without them and tells so once; thinking goes in its own item", async () => {
    const t = makeSession({
      cwd: root,
      info: { capabilities: ["completion", "thinking"], contextLength: 131072 },
      replies: [{ thinking: "pienso", content: "uno" }, { content: "dos" }],
    });
    await t.turn("a");
    await t.turn("b");
    const [first] = t.model.bodies;
    expect(first.tools).toBeUndefined();
    expect(first.think).toBe(true);
    expect(first.options).toEqual({ num_ctx: 32768 });
    expect(first.messages[0].content).toContain("You can't use tools in this conversation");
    expect(t.state().items.filter((i) => i.kind === "notice").map((i) => (i as { text: string }).text)).toEqual([
      "qwen3-coder no admite herramientas: solo puede conversar, sin ver ni cambiar el proyecto.",
    ]);
    expect(t.state().items.find((i) => i.kind === "thinking")).toMatchObject({ text: "pienso", streaming: false });
    expect(t.session.messages[1]).toEqual({ role: "assistant", content: "uno", thinking: "pienso" });
    expect(t.model.shows).toEqual(["qwen3-coder"]);
  });

  it("counts a model whose details fail as one with tools and 8192 tokens", async () => {
    const t = makeSession({ cwd: root, info: new Error("no"), replies: [{ content: "x" }] });
    await t.turn("a");
    expect(t.model.bodies[0].tools).toHaveLength(LOCAL_TOOLS.length);
    expect(t.model.bodies[0].options).toEqual({ num_ctx: 8192 });
  });

  it("trims old tool output once the reported use reaches 80 %", async () => {
    const reads = Array.from({ length: 6 }, () => call("read_file", { path: "lines.txt", limit: 20 }));
    const t = makeSession({ cwd: root, replies: [{ tool_calls: reads, promptEval: 7000 }, { content: "fin" }] });
    await t.turn("lee mucho");
    const second = t.model.bodies[1].messages.filter((m) => m.role === "tool").map((m) => m.content === TRIMMED);
    expect(second).toEqual([true, true, false, false, false, false]);
    expect(t.state().items.some((i) => i.kind === "notice" && i.text === TRIM_NOTICE)).toBe(true);
  });

  it("answers a message sent during a turn in the next turn", async () => {
    const t = makeSession({ cwd: root, replies: [{ content: "uno" }, { content: "dos" }] });
    t.session.send("primero");
    await t.turn("segundo", 2);
    expect(t.session.messages.map((m) => m.content)).toEqual(["primero", "uno", "segundo", "dos"]);
  });

  it("a model error ends the turn with its text", async () => {
    const t = makeSession({ cwd: root, replies: [{ error: "Ollama respondió 404: model not found" }] });
    await t.turn("a");
    expect(t.state().items.find((i) => i.kind === "error")).toMatchObject({ text: "Ollama respondió 404: model not found" });
  });
});
