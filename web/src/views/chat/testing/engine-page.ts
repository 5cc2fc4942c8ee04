// A bare page around the chat engine for its browser suites and benchmark:
// the engine's operations and stores on `window.veltoChat`, chat-exit events
// routed to the controller. Not part of the application's bundle.
import { listen } from "../../../lib/shell";
import type { ChatExit } from "../../../lib/commands";
import * as engine from "../engine";
import { chatAgents } from "../agents";
import { reduceClaude } from "../agents/claude/protocol";
import { reduceCodex } from "../agents/codex/protocol";

declare global {
  interface Window {
    veltoChat?: typeof api;
  }
}

const api = { ...engine, reduceClaude, reduceCodex, ready: false };

engine.installAgents(chatAgents);

void listen<ChatExit>("chat-exit", (e) => {
  const p = e.payload;
  if (p && typeof p.id === "number") engine.onChatExit(p.id, p.code ?? null, p.stderr ?? "");
}).then(() => {
  api.ready = true;
});

window.veltoChat = api;
