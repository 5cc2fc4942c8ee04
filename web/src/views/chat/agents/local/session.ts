// The built-in agent of one chat tab: it runs turns against the model, runs
// the model's tool calls in the project and asks before it changes anything.
import { nextItemId } from "../../engine/items";
import type { ChatEvent, ChatItem, ChatItemKind, Decision, Hunk, ToolCall } from "../../engine/types";
import type { RunOutput } from "../../../../lib/commands";
import { Abort, type Chunk, type ModelClient, type ModelInfo, type ProjectRunner } from "./client";
import {
  buildRequestBody,
  buildSystemPrompt,
  contextSize,
  defaultFacts,
  estimateTokens,
  parseProbe,
  TRIM_NOTICE,
  trimContext,
  type ModelMessage,
  type ModelToolCall,
  type ProjectFacts,
} from "./model";
import { decodeFile, decodeFileLossy, patchOf } from "./patch";
import { isInsidePath, normalizePath, resolveToolPath } from "./paths";
import { OUTSIDE_CODE, OUTSIDE_MARK, type Guard } from "./script_pieces";
import { MISSING_CODE, type MachineScripts } from "./scripts";
import { cutOutput, wellFormed } from "./text";
import { BRAIN_PREFIX, projectToolsFor, scriptOf, shownCall, toolNamed, type ToolDefinition } from "./tools";
import { editTexts } from "./tools/edit_file";
import { asText, type FileBefore } from "./tools/tool";
import type { AgentEvent } from "./events";

export const MAX_STEPS = 50;
export const PROBE_TIMEOUT_MS = 20000;

export const texts = {
  noModel: "Elige un modelo de Ollama para empezar.",
  noTools: (model: string) => `${model} no admite herramientas: solo puede conversar, sin ver ni cambiar el proyecto.`,
  stepLimit: `El modelo llegó a ${MAX_STEPS} pasos sin terminar; escribe para que continúe.`,
  outside: "Fuera de la carpeta del proyecto",
  /** The outside question for a path that reads as inside but leads out (a link): where it leads. */
  leadsOut: (resolved: string) => `Fuera de la carpeta del proyecto (lleva a ${resolved})`,
  denied: "The user denied this action. Don't retry it; ask what they want instead, or continue another way.",
  readOnly: "read-only mode: changing files and running commands is not allowed",
  interrupted: "interrupted",
  ...editTexts,
};

/** The brain tools of a chat: their definitions and a way to call one. */
export interface BrainTools {
  tools: ToolDefinition[];
  call(name: string, input: unknown): Promise<string>;
}

export interface SessionSetup {
  sessionId: string;
  model: string;
  mode: string;
  messages: ModelMessage[];
  client: ModelClient;
  runner: ProjectRunner;
  scripts: MachineScripts;
  emit(event: AgentEvent | ChatEvent): void;
  persist(chat: { sessionId: string; model: string; messages: ModelMessage[] }): void;
  /** Saves the conversation as it stands within a turn, its unanswered calls recorded as interrupted. */
  checkpoint?(chat: { sessionId: string; model: string; messages: ModelMessage[] }): void;
  cwd: string;
  readRoots(): Promise<string[]>;
  instructions?: string;
  brain?: BrainTools;
  now(): number;
}

interface Question {
  key: string;
  deliver(decision: Decision, reason?: string): void;
}

const capabilityFallback: ModelInfo = { capabilities: ["completion", "tools"], contextLength: null };

/** Reads a call's arguments: a JSON text or an object; anything else is an empty object. */
export function callArguments(value: unknown): Record<string, unknown> {
  if (typeof value === "string") {
    try {
      const parsed = JSON.parse(value);
      return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? parsed : {};
    } catch {
      return {};
    }
  }
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/**
 * The messages with a tool message "interrupted" for every call of the last
 * reply that has no result yet, so that a conversation kept in mid-turn reads
 * as a whole one when it is resumed.
 */
export function withInterruptedCalls(messages: ModelMessage[]): ModelMessage[] {
  let last = messages.length - 1;
  while (last >= 0 && messages[last].role === "tool") last--;
  const reply = messages[last];
  const calls = reply && reply.role === "assistant" ? (reply.tool_calls ?? []) : [];
  const answered = messages.length - 1 - last;
  if (answered >= calls.length) return messages;
  const rest = calls.slice(answered).map(
    (call): ModelMessage => ({ role: "tool", content: texts.interrupted, tool_name: asText(call?.function?.name) }),
  );
  return [...messages, ...rest];
}

export class LocalAgentSession {
  sessionId: string;
  model: string;
  mode: string;
  messages: ModelMessage[];
  facts: Promise<ProjectFacts>;
  readonly allowed = new Set<string>();
  readonly pending = new Map<string, Question>();
  queue: string[] = [];
  busy = false;
  abort: Abort | null = null;
  running: string | null = null;
  lastTokens = 0;
  warnedNoTools = false;
  private info = new Map<string, Promise<ModelInfo>>();
  /** The reply the model is sending, as far as it came. */
  private replying: (() => ModelMessage) | null = null;

  constructor(private readonly setup: SessionSetup) {
    this.sessionId = setup.sessionId;
    this.model = setup.model;
    this.mode = setup.mode;
    this.messages = setup.messages.slice();
    this.facts = this.probe();
  }

  private emit(event: AgentEvent | ChatEvent): void {
    this.setup.emit(event);
  }

  private async probe(): Promise<ProjectFacts> {
    const { runner, scripts, cwd } = this.setup;
    try {
      const run = await runner.run(scripts.probe, { timeoutMs: PROBE_TIMEOUT_MS });
      return parseProbe(run.stdout, cwd);
    } catch {
      return defaultFacts(cwd);
    }
  }

  /** Waits for the probe, then tells the chat its id, model, folder and old items. */
  async open(items: ChatItem[]): Promise<void> {
    const facts = await this.facts;
    this.emit({ type: "local/session", sessionId: this.sessionId, model: this.model, cwd: facts.root, items });
    this.emit({ type: "local/mode", mode: this.mode });
  }

  send(text: string): void {
    this.queue.push(text);
    if (this.busy) return;
    this.busy = true;
    void (async () => {
      try {
        while (this.queue.length > 0) await this.runTurn(this.queue.shift() as string);
      } finally {
        this.busy = false;
      }
    })();
  }

  answer(id: string, decision: Decision, reason?: string): void {
    const q = this.pending.get(id);
    if (!q) return;
    this.pending.delete(id);
    if (decision === "always") this.allowed.add(q.key);
    q.deliver(decision, reason);
  }

  interrupt(): void {
    this.queue = [];
    this.abort?.cancel();
    if (this.running) this.setup.runner.kill(this.running);
    for (const [id, q] of [...this.pending]) {
      this.pending.delete(id);
      q.deliver("deny");
    }
  }

  setMode(mode: string): void {
    this.mode = mode;
  }

  setModel(model: string): void {
    this.model = model;
  }

  private modelInfo(model: string): Promise<ModelInfo> {
    let p = this.info.get(model);
    if (!p) {
      p = this.setup.client.show(model).catch(() => capabilityFallback);
      this.info.set(model, p);
    }
    return p;
  }

  // ------------------------------------------------------------ turns

  private checkpoint(): void {
    this.setup.checkpoint?.({ sessionId: this.sessionId, model: this.model, messages: withInterruptedCalls(this.messages) });
  }

  /**
   * Saves a turn in progress as it stands, the reply being sent included, as an interrupted
   * turn reads (what the window keeps when it closes while the model answers).
   */
  keepNow(): void {
    if (!this.busy) return;
    const partial = this.replying?.();
    const messages = partial ? [...this.messages, partial] : this.messages;
    this.setup.checkpoint?.({ sessionId: this.sessionId, model: this.model, messages: withInterruptedCalls(messages) });
  }

  private async runTurn(text: string): Promise<void> {
    const { now } = this.setup;
    const started = now();
    const abort = new Abort();
    this.abort = abort;
    this.messages.push({ role: "user", content: text });
    this.checkpoint();
    let error: string | undefined;
    let interrupted = false;
    try {
      if (!this.model) throw new Error(texts.noModel);
      const facts = await this.facts;
      const model = this.model;
      const info = await this.modelInfo(model);
      const usesTools = info.capabilities.includes("tools");
      if (!usesTools && !this.warnedNoTools) {
        this.warnedNoTools = true;
        this.emit({ type: "agent/notice", text: texts.noTools(model) });
      }
      const size = contextSize(info.contextLength);
      const thinks = info.capabilities.includes("thinking");
      let finished = false;
      for (let step = 0; step < MAX_STEPS && !finished && !interrupted; step++) {
        if (abort.cancelled) {
          interrupted = true;
          break;
        }
        const trimmed = trimContext(this.messages, this.lastTokens, size);
        if (trimmed !== this.messages) {
          this.messages = trimmed;
          this.lastTokens = 0;
          this.emit({ type: "agent/notice", text: TRIM_NOTICE });
        }
        const tools = usesTools ? [...projectToolsFor(this.mode), ...(this.setup.brain?.tools ?? [])] : undefined;
        const body = buildRequestBody({
          model: this.model,
          system: buildSystemPrompt({ facts, mode: this.mode, usesTools, instructions: this.setup.instructions, now: now() }),
          messages: this.messages,
          tools,
          thinks,
          numCtx: size,
        });
        const reply = await this.readReply(body, abort, size);
        this.messages.push(reply);
        const calls = reply.tool_calls ?? [];
        if (calls.length > 0 && !abort.cancelled) this.checkpoint();
        if (abort.cancelled) {
          interrupted = true;
          for (const call of calls) this.messages.push(this.toolMessage(call, texts.interrupted));
          break;
        }
        if (calls.length === 0) {
          finished = true;
          break;
        }
        for (let i = 0; i < calls.length; i++) {
          if (abort.cancelled) {
            interrupted = true;
            for (const rest of calls.slice(i)) this.messages.push(this.toolMessage(rest, texts.interrupted));
            break;
          }
          const result = await this.runTool(calls[i], facts.root);
          this.messages.push(this.toolMessage(calls[i], result));
          this.checkpoint();
        }
      }
      if (!finished && !interrupted) this.emit({ type: "agent/notice", text: texts.stepLimit });
    } catch (e) {
      if (abort.cancelled) interrupted = true;
      else error = e instanceof Error ? e.message : String(e);
    }
    this.abort = null;
    this.emit({ type: "agent/turn-end", durationMs: now() - started, error, interrupted });
    this.setup.persist({ sessionId: this.sessionId, model: this.model, messages: this.messages });
  }

  private toolMessage(call: ModelToolCall, content: string): ModelMessage {
    return { role: "tool", content: wellFormed(content), tool_name: asText(call?.function?.name) };
  }

  private async readReply(body: ReturnType<typeof buildRequestBody>, abort: Abort, size: number): Promise<ModelMessage> {
    const answerId = nextItemId("assistant");
    const thinkingId = nextItemId("thinking");
    let content = "";
    let thinking = "";
    const calls: ModelToolCall[] = [];
    const reply = (): ModelMessage => {
      const r: ModelMessage = { role: "assistant", content };
      if (thinking) r.thinking = thinking;
      if (calls.length > 0) r.tool_calls = [...calls];
      return r;
    };
    this.replying = reply;
    const onChunk = (chunk: Chunk) => {
      const m = chunk.message;
      if (m && typeof m.thinking === "string" && m.thinking !== "") {
        thinking += m.thinking;
        this.emit({ type: "agent/thinking", id: thinkingId, delta: m.thinking });
      }
      if (m && typeof m.content === "string" && m.content !== "") {
        content += m.content;
        this.emit({ type: "agent/text", id: answerId, delta: m.content });
      }
      if (m && Array.isArray(m.tool_calls) && m.tool_calls.length > 0) {
        for (const c of m.tool_calls) if (c && typeof c === "object") calls.push(c as ModelToolCall);
      }
      if (chunk.done === true) {
        const counted = (Number(chunk.prompt_eval_count) || 0) + (Number(chunk.eval_count) || 0);
        this.lastTokens = Math.max(counted, Math.round(estimateTokens(body)));
        this.emit({ type: "agent/context", used: this.lastTokens, window: size });
      }
    };
    try {
      await this.setup.client.chat(body, onChunk, abort);
    } finally {
      this.replying = null;
      this.emit({ type: "agent/reply-done" });
    }
    return reply();
  }

  // ------------------------------------------------------------ tools

  private async exec(script: string, options: { stdin?: string; timeoutMs?: number } = {}): Promise<RunOutput> {
    const id = nextItemId(`${this.sessionId}:exec` as ChatItemKind);
    this.running = id;
    try {
      return await this.setup.runner.run(script, { ...options, id });
    } finally {
      if (this.running === id) this.running = null;
    }
  }

  private ask(call: ToolCall, key: string, description?: string): Promise<{ decision: Decision; reason?: string }> {
    const id = nextItemId("permission");
    return new Promise((resolve) => {
      this.pending.set(id, { key, deliver: (decision, reason) => resolve({ decision, reason }) });
      this.emit({
        type: "agent/permission",
        item: {
          kind: "permission",
          id,
          toolUseId: call.id,
          toolName: call.name,
          input: call.input,
          ...(description ? { description } : {}),
          suggestions: [{ type: "session" }],
          ...(call.patch ? { patch: call.patch } : {}),
        },
      });
      // A question may stay open for long: the file holds the turn up to it.
      this.checkpoint();
    });
  }

  /** Runs one tool call of the model and answers the text that goes back to it. */
  async runTool(call: ModelToolCall, root: string): Promise<string> {
    const name = asText(call?.function?.name);
    const args = callArguments(call?.function?.arguments);
    // Each call gets a page id of its own: models that reuse ids never merge two cards.
    const id = nextItemId("call" as ChatItemKind);
    const update = (patch: Partial<ToolCall>) => this.emit({ type: "agent/tool-update", id, patch });
    const fail = (message: string) => {
      update({ status: "error", result: message });
      return "Error: " + message;
    };
    const finish = (shown: string | undefined, model: string) => {
      update(shown === undefined ? { status: "ok" } : { status: "ok", result: shown });
      return cutOutput(wellFormed(model));
    };

    const brain = this.setup.brain;
    if (brain && brain.tools.some((t) => t.function.name === name)) {
      this.emit({ type: "agent/tool", call: { id, name: BRAIN_PREFIX + name, input: args, status: "running" } });
      try {
        return finish(undefined, await brain.call(name, args));
      } catch (e) {
        return fail(String(e));
      }
    }

    const path = typeof args.path === "string" && args.path !== "" ? resolveToolPath(args.path, root) : undefined;
    const shown = shownCall(name, args, path);
    const card: ToolCall = { id, name: shown.name, input: shown.input, status: "running" };
    const show = (status: "running" | "awaiting") => this.emit({ type: "agent/tool", call: { ...card, status } });

    const tool = toolNamed(name);
    if (!tool) {
      show("running");
      return fail(`unknown tool ${name}`);
    }
    if (this.mode === "plan" && tool.writes) {
      show("running");
      return fail(texts.readOnly);
    }
    const skillRoots = path && tool.readsSkills ? (await this.setup.readRoots()).map(normalizePath) : [];
    const inSkill = path !== undefined && skillRoots.some((r) => isInsidePath(path, r));
    let outside = path !== undefined && !isInsidePath(path, root) && !inSkill;
    // Set when the machine finds that the path leads out: the place it resolves to.
    let leadsTo = "";
    const leadsOut = (run: RunOutput) => {
      outside = true;
      leadsTo = run.stderr.split("\n")[0].trim();
    };
    const outsideQuestion = () => ({ key: `${name}:outside`, description: leadsTo && leadsTo !== path ? texts.leadsOut(leadsTo) : texts.outside });
    if (tool.needsPath && !path) {
      show("running");
      return fail("missing path");
    }
    // A path that reads as inside is checked again on the machine, links resolved.
    const guard = (): Guard | undefined => (outside ? undefined : { roots: skillRoots });
    const scripts = this.setup.scripts;

    let newText = "";
    let crlf = false;
    if (tool.change) {
      card.filePath = path;
      let run: RunOutput;
      try {
        run = await this.exec(scripts.exists(path as string, outside ? undefined : { roots: [], report: true }));
      } catch (e) {
        show("running");
        return fail(String(e));
      }
      let out = run.stdout;
      if (out.startsWith(OUTSIDE_MARK)) {
        leadsOut(run);
        out = out.slice(OUTSIDE_MARK.length);
      }
      if (run.code !== 0 && run.code !== MISSING_CODE) {
        show("running");
        return fail(run.stderr.trim() || "no se pudo leer");
      }
      const before: FileBefore = { existed: run.code === 0, text: "", truncated: run.truncated, utf8: true };
      if (before.existed) {
        const decoded = decodeFile(out);
        before.utf8 = decoded.ok;
        before.text = decoded.ok ? decoded.text : decodeFileLossy(out);
        if (scripts.kind === "windows" && before.text.includes("\r\n")) {
          crlf = true;
          before.text = before.text.replace(/\r\n/g, "\n");
        }
      }
      const changed = tool.change(before, args);
      if ("error" in changed) {
        show("running");
        return fail(changed.error);
      }
      newText = changed.text;
      card.patch = patchOf(before.text, newText) as Hunk[];
    }

    const askFor = (): { key: string; description?: string } | null => {
      if (outside) return outsideQuestion();
      const asks = this.mode === "manual" || (this.mode === "acceptEdits" && tool.asksOnAcceptEdits === true);
      return tool.writes && asks && !this.allowed.has(name) ? { key: name } : null;
    };
    const question = async (q: { key: string; description?: string }): Promise<string | null> => {
      const { decision, reason } = await this.ask(card, q.key, q.description);
      // A question left open by an interrupt was never answered: the call did not run.
      if (decision === "deny" && this.abort?.cancelled) return texts.interrupted;
      if (decision === "deny") {
        update({ status: "denied" });
        const why = reason?.trim();
        return texts.denied + (why ? ` Reason: ${why}` : "");
      }
      update({ status: "running" });
      return null;
    };
    const first = askFor();
    show(first ? "awaiting" : "running");
    if (first) {
      const denied = await question(first);
      if (denied !== null) return denied;
    }

    // A guarded read or search that finds its path outside asks, then runs unguarded.
    const guarded = async (make: (g?: Guard) => string, options?: { timeoutMs?: number }): Promise<RunOutput | string> => {
      const g = guard();
      const run = await this.exec(make(g), options);
      if (!g || run.code !== OUTSIDE_CODE || !run.stdout.startsWith(OUTSIDE_MARK)) return run;
      leadsOut(run);
      update({ status: "awaiting" });
      const denied = await question(outsideQuestion());
      if (denied !== null) return denied;
      return this.exec(make(undefined), options);
    };

    try {
      return await tool.run({
        args,
        path,
        script: scriptOf(tool, scripts.kind),
        exec: (script, options) => this.exec(script, options),
        guarded,
        writeGuard: outside ? undefined : { roots: [] },
        newText,
        crlf,
        update,
        fail,
        finish,
      });
    } catch (e) {
      return fail(String(e));
    }
  }
}
