import { describe, expect, it } from "vitest";
import type { AgentStatus, OllamaStatus } from "../../lib/commands";
import {
  agentPickerLine,
  agentState,
  ollamaInstallCommand,
  ollamaPickerLine,
  formatModelSize,
  isLocalAddress,
  localModelMenu,
  normalizeOllamaAddress,
  ollamaState,
  pickDefaultModel,
  serverModel,
  shownAddress,
  type KnownModel,
} from "./agents";
import { actionCommand } from "./status";

const agent = (s: Partial<AgentStatus>): AgentStatus => ({
  installed: true, version: "1.0", loggedIn: true, account: null, plan: null, error: null, ...s,
});
const ollama = (s: Partial<OllamaStatus>): OllamaStatus => ({
  reachable: true, version: "0.5", models: [], detail: null, error: null, ...s,
});
const model = (name: string, capabilities?: string[]): KnownModel => ({ name, size: 1, parameterSize: null, family: null, capabilities });

describe("states", () => {
  it.each([
    [undefined, "checking"],
    [agent({ error: "ssh: no route", installed: true }), "unreachable"],
    [agent({ installed: false, loggedIn: false }), "missing"],
    [agent({ loggedIn: false }), "logged-out"],
    [agent({}), "ready"],
  ])("agent %j is %s", (status, state) => expect(agentState(status)).toBe(state));

  it.each([
    [undefined, "checking"],
    [ollama({ error: "URL no válida", reachable: false }), "error"],
    [ollama({ models: [{ name: "m", size: 1, parameterSize: null, family: null }] }), "ready"],
    [ollama({}), "no-models"],
    [ollama({ reachable: false, detail: "connection refused" }), "unreachable"],
  ])("Ollama %j is %s", (status, state) => expect(ollamaState(status)).toBe(state));
});

describe("Ollama addresses", () => {
  it.each([
    ["", "http://localhost:11434"],
    ["   ", "http://localhost:11434"],
    ["192.168.1.20", "http://192.168.1.20:11434"],
    ["  gpu-box:8080/ ", "http://gpu-box:8080"],
    ["http://gpu-box/ollama", "http://gpu-box:11434/ollama"],
    ["http://gpu-box:9000/ollama//", "http://gpu-box:9000/ollama"],
    ["HTTP://Gpu-Box", "HTTP://Gpu-Box:11434"],
    ["https://ollama.example.com", "https://ollama.example.com:11434"],
    ["http://[::1]", "http://[::1]:11434"],
    ["http://[::1]:1234", "http://[::1]:1234"],
    ["host/v1:80", "http://host:11434/v1:80"],
  ])("normalizeOllamaAddress(%j) is %j", (typed, stored) => expect(normalizeOllamaAddress(typed)).toBe(stored));

  it.each([
    ["http://localhost:11434", true],
    ["HTTPS://127.0.0.1", true],
    ["http://[::1]/x", true],
    ["http://localhost.example.com", false],
    ["http://gpu-box:11434", false],
    ["ftp://localhost", false],
  ])("isLocalAddress(%j) is %s", (address, local) => expect(isLocalAddress(address)).toBe(local));

  it.each([
    ["http://localhost:11434", "localhost:11434"],
    ["HTTPS://gpu-box:1/", "gpu-box:1"],
    ["gpu-box", "gpu-box"],
  ])("shownAddress(%j) is %j", (address, shown) => expect(shownAddress(address)).toBe(shown));
});

describe("models", () => {
  it.each([
    [4.66e9, "4.7 GB"],
    [2.6e10, "26 GB"],
    [2.743e8, "274 MB"],
    [1e9, "1.0 GB"],
    [9.96e9, "10.0 GB"],
    [0, ""],
    [undefined, ""],
  ])("formatModelSize(%s) is %j", (bytes, text) => expect(formatModelSize(bytes)).toBe(text));

  it.each([
    [[model("a"), model("b")], "b", "b"],
    [[model("a", ["completion"]), model("b", ["tools"])], "gone", "b"],
    [[model("a", ["completion"]), model("b")], undefined, "b"],
    [[model("a", ["completion"]), model("b", [])], undefined, "a"],
    [[], "x", null],
  ])("pickDefaultModel(%j, %j) is %j", (models, stored, picked) => expect(pickDefaultModel(models, stored)).toBe(picked));

  const listed = [model("chat:1b", ["completion"]), model("qwen3-coder:latest", ["tools"]), model("llama3:8b", ["tools"])];
  it.each([
    ["a listed model stays", listed, "llama3:8b", "qwen3-coder:latest", "llama3:8b"],
    ["a name without a tag is its :latest", listed, "qwen3-coder", undefined, "qwen3-coder"],
    ["a model the server no longer has gives way to the stored default", [listed[1], listed[2]], "chat:1b", "llama3:8b", "llama3:8b"],
    ["… or, when that is gone too, to the first with tools", [listed[0], listed[2]], "gone:1b", "also-gone", "llama3:8b"],
    ["no chosen model: the default among the server's", listed, undefined, "gone", "qwen3-coder:latest"],
    ["the list not known yet: the chosen one", undefined, "chat:1b", "llama3:8b", "chat:1b"],
    ["… else the stored default", undefined, undefined, "llama3:8b", "llama3:8b"],
    ["a server without models changes nothing", [], "chat:1b", undefined, "chat:1b"],
  ] as const)("serverModel: %s", (_name, models, chosen, stored, used) =>
    expect(serverModel(models as KnownModel[] | undefined, chosen, stored)).toBe(used));
});

describe("action commands", () => {
  const remote = { target: "ana@box", port: null };
  it.each([
    ["claude", "install", null, undefined, "curl -fsSL https://claude.ai/install.sh | bash"],
    ["claude", "install", remote, "windows", "irm https://claude.ai/install.ps1 | iex"],
    ["claude", "install", remote, undefined, "curl -fsSL https://claude.ai/install.sh | bash"],
    ["codex", "install", remote, "windows", "npm install -g @openai/codex"],
    ["codex", "login", remote, "posix", "codex login --device-auth"],
    ["codex", "login", null, undefined, "codex login"],
    ["claude", "login", remote, "posix", "claude auth login"],
    ["claude", "logout", null, undefined, "claude auth logout"],
    ["codex", "logout", remote, "posix", "codex logout"],
  ] as const)("%s %s on %j (%s): %s", (a, action, r, os, command) => expect(actionCommand(a, action, r, os)).toBe(command));
});

describe("picker lines", () => {
  it.each([
    [undefined, "checking", "Comprobando…", "faint"],
    [agent({ account: "ana@example.com", plan: "Max" }), "ready", "ana@example.com", "green"],
    [agent({ plan: "Pro" }), "ready", "Pro", "green"],
    [agent({}), "ready", "Sesión iniciada", "green"],
    [agent({ loggedIn: false }), "logged-out", "Sin sesión", "orange"],
    [agent({ installed: false, loggedIn: false }), "missing", "No instalado", "faint"],
    [agent({ error: "x" }), "unreachable", "Sin conexión", "red"],
  ])("agent %j: %s, %j, %s", (status, state, line, tone) => expect(agentPickerLine(status)).toEqual({ state, line, tone }));

  const m = { name: "m", size: 1, parameterSize: null, family: null };
  it.each([
    [undefined, "checking", "Comprobando…", "faint"],
    [ollama({ models: [m] }), "ready", "1 modelo · localhost:11434", "green"],
    [ollama({ models: [m, m] }), "ready", "2 modelos · localhost:11434", "green"],
    [ollama({}), "no-models", "Sin modelos", "orange"],
    [ollama({ reachable: false }), "unreachable", "Sin Ollama", "faint"],
    [ollama({ error: "x" }), "error", "Sin conexión", "red"],
  ])("Ollama %j: %s, %j, %s", (status, state, line, tone) =>
    expect(ollamaPickerLine(status, "http://localhost:11434")).toEqual({ state, line, tone }));

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "brew install ollama && brew services start ollama"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "curl -fsSL https://ollama.com/install.sh | sh"],
  ])("the Ollama install command under %j", (ua, command) => expect(ollamaInstallCommand(ua)).toBe(command));
});

describe("local model menu", () => {
  it("tags each model with its size and whether it lacks tools", () => {
    expect(
      localModelMenu([
        { name: "qwen3-coder:30b", size: 18.6e9, parameterSize: "30.5B", family: "qwen3moe", capabilities: ["tools"] },
        { name: "gemma3:4b", size: 3.3e9, parameterSize: "4.3B", family: null, capabilities: ["completion"] },
        { name: "raw", size: 0, parameterSize: null, family: null },
      ]),
    ).toEqual([
      { key: "qwen3-coder:30b", name: "qwen3-coder:30b", tag: "30.5B · 19 GB" },
      { key: "gemma3:4b", name: "gemma3:4b", tag: "4.3B · 3.3 GB · sin herramientas, solo chat" },
      { key: "raw", name: "raw", tag: "" },
    ]);
  });
});
