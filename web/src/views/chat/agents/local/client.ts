// The model client (ollama_chat over a channel, ollama_show) and the project
// runner (project_exec, project_exec_kill), bound to one chat.
import { Channel } from "../../../../lib/shell";
import * as commands from "../../../../lib/commands";
import type { Remote, RunOutput } from "../../../../lib/commands";
import type { RequestBody } from "./model";

/** One chunk of a streamed chat answer: the fields the agent reads. */
export interface Chunk {
  message?: { content?: string; thinking?: string; tool_calls?: unknown[] };
  done?: boolean;
  prompt_eval_count?: number;
  eval_count?: number;
  error?: unknown;
}

export type StreamLine = { kind: "end" } | { kind: "error"; message: string } | { kind: "chunk"; chunk: Chunk } | { kind: "skip" };

/** What one line of the model stream means. */
export function readStreamLine(line: string): StreamLine {
  if (line === "__VELTO_END__") return { kind: "end" };
  if (line.startsWith("__VELTO_ERROR__")) return { kind: "error", message: line.slice("__VELTO_ERROR__".length) };
  let value: unknown;
  try {
    value = JSON.parse(line);
  } catch {
    return { kind: "skip" };
  }
  if (!value || typeof value !== "object") return { kind: "skip" };
  const chunk = value as Chunk;
  if (chunk.error) return { kind: "error", message: typeof chunk.error === "string" ? chunk.error : JSON.stringify(chunk.error) };
  return { kind: "chunk", chunk };
}

/** A turn's cancellation: fires its listeners once. */
export class Abort {
  cancelled = false;
  private listeners: (() => void)[] = [];
  cancel(): void {
    if (this.cancelled) return;
    this.cancelled = true;
    for (const l of this.listeners.splice(0)) l();
  }
  onCancel(listener: () => void): void {
    if (this.cancelled) listener();
    else this.listeners.push(listener);
  }
}

export interface ModelInfo {
  capabilities: string[];
  contextLength: number | null;
}

export interface ModelClient {
  chat(body: RequestBody, onChunk: (chunk: Chunk) => void, abort: Abort): Promise<void>;
  show(model: string): Promise<ModelInfo>;
}

export interface Bridge {
  ollamaChat: typeof commands.ollamaChat;
  ollamaCancel: typeof commands.ollamaCancel;
  ollamaShow: typeof commands.ollamaShow;
  projectExec: typeof commands.projectExec;
  projectExecKill: typeof commands.projectExecKill;
  makeChannel(): Channel<string>;
}

export const coreBridge: Bridge = {
  ollamaChat: commands.ollamaChat,
  ollamaCancel: commands.ollamaCancel,
  ollamaShow: commands.ollamaShow,
  projectExec: commands.projectExec,
  projectExecKill: commands.projectExecKill,
  makeChannel: () => new Channel<string>(),
};

/** The model client for a server address ("" lets the core use its default). */
export function modelClient(baseUrl: string | undefined, bridge: Bridge = coreBridge): ModelClient {
  const url = baseUrl && baseUrl.trim() !== "" ? baseUrl : undefined;
  return {
    chat(body, onChunk, abort) {
      return new Promise<void>((resolve, reject) => {
        let ended = false;
        let streamId: number | null = null;
        const channel = bridge.makeChannel();
        const finish = (error?: string) => {
          if (ended) return;
          ended = true;
          channel.close();
          if (error === undefined) resolve();
          else reject(error);
        };
        channel.onmessage = (line) => {
          if (ended) return;
          const read = readStreamLine(line);
          if (read.kind === "end") finish();
          else if (read.kind === "error") finish(read.message);
          else if (read.kind === "chunk") {
            try {
              onChunk(read.chunk);
            } catch (e) {
              finish(String(e));
            }
          }
        };
        abort.onCancel(() => {
          finish();
          if (streamId !== null) void bridge.ollamaCancel(streamId).catch(() => {});
        });
        bridge.ollamaChat(url, { ...body, stream: true }, channel).then(
          (id) => {
            streamId = id;
            if (abort.cancelled) void bridge.ollamaCancel(id).catch(() => {});
          },
          (err) => finish(String(err)),
        );
      });
    },
    async show(model) {
      const info = await bridge.ollamaShow(model, url);
      return { capabilities: info.capabilities ?? [], contextLength: info.contextLength ?? null };
    },
  };
}

export interface RunOptions {
  stdin?: string;
  timeoutMs?: number;
  id?: string;
}

export interface ProjectRunner {
  run(script: string, options?: RunOptions): Promise<RunOutput>;
  kill(id: string): void;
}

/** Runs scripts in the chat's folder on its machine. */
export function projectRunner(cwd: string, remote: Remote | null | undefined, bridge: Bridge = coreBridge): ProjectRunner {
  return {
    run(script, options = {}) {
      return bridge.projectExec({ cwd, remote: remote ?? null, script, stdin: options.stdin, timeoutMs: options.timeoutMs, id: options.id });
    },
    kill(id) {
      void bridge.projectExecKill(id).catch(() => {});
    },
  };
}
