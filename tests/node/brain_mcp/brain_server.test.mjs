// Drives `velto --mcp-brain` with the official MCP stdio client, as an agent does.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const VELTO = process.env.VELTO_BIN;
assert.ok(VELTO, "VELTO_BIN names the built velto executable");

const made = [];
process.on("exit", () => made.forEach((dir) => fs.rmSync(dir, { recursive: true, force: true })));

function tempVault() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "velto-brain-node-"));
  made.push(dir);
  return dir;
}

async function connect(vault, project, agent) {
  const transport = new StdioClientTransport({
    command: VELTO,
    args: ["--mcp-brain", vault, project, agent],
    stderr: "pipe",
  });
  const client = new Client({ name: "velto-test", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

const text = (result) => result.content.map((c) => c.text).join("");

test("an agent initializes, lists, writes, searches and reads", async () => {
  const vault = tempVault();
  fs.mkdirSync(path.join(vault, "Global"), { recursive: true });
  fs.writeFileSync(path.join(vault, "Global", "Preferencias.md"), "---\ntags: [estilo]\n---\nUsa tabuladores. Ver [[Despliegue]].");
  const client = await connect(vault, "web", "Claude");
  try {
    assert.deepEqual(client.getServerVersion(), { name: "velto-brain", version: "0.1.0" });
    const instructions = client.getInstructions();
    assert.match(instructions, /This chat sees the global notes \(`Global\/`\) and this project's \(`Proyectos\/web\/`\)/);
    assert.ok(instructions.endsWith("\n\nNotes:\n- Global/Preferencias.md [estilo]"));

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ["brain_search", "brain_read", "brain_write"]);
    assert.deepEqual(tools.map((t) => t.annotations.readOnlyHint), [true, true, false]);
    assert.deepEqual(tools[2].inputSchema.required, ["note", "content", "reason"]);

    const created = await client.callTool({
      name: "brain_write",
      arguments: { note: "Despliegue", content: "Se despliega con `make deploy`.", reason: "El usuario lo explicó" },
    });
    assert.equal(created.isError, false);
    assert.equal(text(created), "Created Proyectos/web/Despliegue.md.");
    const written = fs.readFileSync(path.join(vault, "Proyectos", "web", "Despliegue.md"), "utf8");
    assert.match(written, /^---\nautor: ia\norigen: Claude, \d{4}-\d\d-\d\d\n---\nSe despliega/);

    const found = await client.callTool({ name: "brain_search", arguments: { query: "DESPLIEGUE" } });
    assert.equal(text(found), "Proyectos/web/Despliegue.md\n  Se despliega con `make deploy`.\nGlobal/Preferencias.md\n  Usa tabuladores. Ver [[Despliegue]].");

    const read = await client.callTool({ name: "brain_read", arguments: { note: "despliegue" } });
    assert.ok(text(read).startsWith("Path: Proyectos/web/Despliegue.md\nLinks to: -\nLinked from: Global/Preferencias.md\n\n----- note -----\n---\nautor: ia"));

    const again = await client.callTool({ name: "brain_write", arguments: { note: "Proyectos/web/Despliegue.md", content: written, reason: "" } });
    assert.equal(text(again), "Proyectos/web/Despliegue.md already says that.");

    const history = fs.readdirSync(path.join(vault, ".velto", "historial"));
    assert.equal(history.length, 1);
    assert.match(history[0], /^\d+-[0-9a-f]{8}\.json$/);
  } finally {
    await client.close();
  }
});

test("refusals come back as tool errors, not protocol errors", async () => {
  const vault = tempVault();
  const client = await connect(vault, "-", "Codex");
  try {
    const cases = [
      [{ name: "brain_delete", arguments: {} }, "Herramienta desconocida: brain_delete"],
      [{ name: "brain_search", arguments: { query: "   " } }, "Falta `query`."],
      [{ name: "brain_read", arguments: {} }, "Falta `note`."],
      [{ name: "brain_read", arguments: { note: "Nada" } }, "No hay ninguna nota con ese nombre que este chat pueda ver."],
      [{ name: "brain_write", arguments: { note: "Proyectos/web/X", content: "x", reason: "r" } }, "Solo puedes escribir en Global/."],
      [{ name: "brain_write", arguments: { note: "Global/../../fuera", content: "x", reason: "r" } }, "Ruta de nota no válida: Global/../../fuera.md"],
    ];
    for (const [call, expected] of cases) {
      const result = await client.callTool(call);
      assert.equal(result.isError, true, expected);
      assert.equal(text(result), expected);
    }
    const huge = await client.callTool({ name: "brain_write", arguments: { note: "Grande", content: "x".repeat(600000), reason: "r" } });
    assert.equal(text(huge), "La nota es demasiado grande.");
    assert.equal(fs.existsSync(path.join(path.dirname(vault), "fuera.md")), false);
  } finally {
    await client.close();
  }
});

// A raw exchange for what the client library hides: malformed lines, notifications, bad UTF-8.
function rawExchange(vault, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(VELTO, ["--mcp-brain", vault, "-", "Claude"]);
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.on("error", reject);
    child.on("close", (code) => resolve({ code, out }));
    child.stdin.end(input);
  });
}

test("malformed lines are skipped and bad UTF-8 ends the server", async () => {
  const vault = tempVault();
  const input = Buffer.concat([
    Buffer.from('not json\n{"method":"notifications/initialized"}\n[1]\n{"id":1,"method":"ping"}\r\n'),
    Buffer.from([0x7b, 0xff, 0x7d, 0x0a]),
    Buffer.from('{"id":2,"method":"ping"}\n'),
  ]);
  const { code, out } = await rawExchange(vault, input);
  assert.equal(code, 0);
  assert.equal(out, '{"id":1,"jsonrpc":"2.0","result":{}}\n');
});

test("several servers writing one vault at once lose nothing", async () => {
  const vault = tempVault();
  const agents = 4;
  const writes = 15;
  const clients = await Promise.all(Array.from({ length: agents }, (_, i) => connect(vault, "-", `Agente${i}`)));
  try {
    await Promise.all(
      clients.map(async (client, i) => {
        for (let n = 0; n < writes; n++) {
          // Every agent writes its own notes and the one shared note.
          const own = await client.callTool({ name: "brain_write", arguments: { note: `A${i}-${n}`, content: `a${i} n${n}`, reason: "r" } });
          assert.equal(own.isError, false, text(own));
          const shared = await client.callTool({ name: "brain_write", arguments: { note: "Global/Compartida", content: `de ${i} ${n}`, reason: "r" } });
          assert.equal(shared.isError, false, text(shared));
        }
      }),
    );
  } finally {
    await Promise.all(clients.map((c) => c.close()));
  }
  const global = fs.readdirSync(path.join(vault, "Global"));
  assert.equal(global.filter((f) => f.startsWith(".")).length, 0, "no temporary file is left");
  assert.equal(global.length, agents * writes + 1);
  const histDir = path.join(vault, ".velto", "historial");
  const changes = fs.readdirSync(histDir).map((f) => JSON.parse(fs.readFileSync(path.join(histDir, f), "utf8")));
  assert.equal(changes.length, agents * writes * 2, "every write has its own change");
  assert.equal(new Set(changes.map((c) => c.id)).size, changes.length);
  // The shared note's changes chain: each one's `before` is another one's `after`.
  const shared = changes.filter((c) => c.path === "Global/Compartida.md");
  const afters = new Set(shared.map((c) => c.after));
  assert.equal(shared.filter((c) => c.before === null).length, 1);
  for (const c of shared) if (c.before !== null) assert.ok(afters.has(c.before), "no write was lost in between");
  assert.ok(afters.has(fs.readFileSync(path.join(vault, "Global", "Compartida.md"), "utf8")));
});
