#!/usr/bin/env node
// Chat engine figures in Debian's Chromium: the time the claude reducer takes
// to apply 10,000 stream deltas to a chat of 2,000 items (alone, and through
// the chat state store), and the time from an agent line's arrival on its
// channel to the changed chat state, with a scripted claude stand-in behind a
// real velto-harness (median over 300 deltas).
// Usage: node bench/web/chat_engine_bench.mjs [build folder]
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.argv[2] ?? join(root, "build"));
process.env.VELTO_HARNESS ??= join(build, "src/app/velto-harness");
const { launchBrowser } = await import(join(root, "web/tests/browser/rig.mjs"));
const { agentHome, openEngine, serveEnginePage, standinsDir } = await import(join(root, "web/src/views/chat/testing/rig.mjs"));

const RUNS = 5;
const ITEMS = 2000;
const DELTAS = 10000;
const LINES = 300;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function reducerTimes(app) {
  return app.page.evaluate(
    ({ ITEMS, DELTAS, RUNS }) => {
      const c = window.veltoChat;
      const chat = () => {
        const items = [];
        for (let i = 0; i < ITEMS; i++) {
          if (i % 4 === 0) items.push({ kind: "user", id: `u${i}`, text: "pregunta " + i });
          else if (i % 4 === 1) items.push({ kind: "assistant", id: `a${i}`, text: "respuesta ".repeat(20), streaming: false });
          else if (i % 4 === 2) items.push({ kind: "tools", id: `t${i}`, calls: [{ id: `c${i}`, name: "Read", input: { file_path: "a" }, status: "ok", result: "x".repeat(200) }] });
          else items.push({ kind: "result", id: `r${i}`, costUsd: 0, durationMs: 1, isError: false, subtype: "success" });
        }
        return { ...c.initialChatState(), status: "working", items };
      };
      const delta = (n) => ({ type: "stream_event", event: { type: "content_block_delta", delta: { type: "text_delta", text: "tok" + n + " " } } });
      const deltas = Array.from({ length: DELTAS }, (_, n) => delta(n));
      const pure = [];
      const stored = [];
      for (let run = 0; run < RUNS; run++) {
        let s = chat();
        const t0 = performance.now();
        for (const d of deltas) s = c.reduceClaude(s, d);
        pure.push(performance.now() - t0);
        if (s.items.length !== ITEMS + 1) throw new Error("the deltas did not land in one item");

        c.disposeClosedChats(new Set());
        c.chatStates.setState({ bench: chat() });
        const t1 = performance.now();
        for (const d of deltas) c.applyChatEvent("bench", d);
        stored.push(performance.now() - t1);
      }
      return { pure, stored };
    },
    { ITEMS, DELTAS, RUNS },
  );
}

async function lineLatency(browser, server) {
  const script = [{ wait: { type: "user" } }, { send: { type: "system", subtype: "init", session_id: "bench" } }];
  for (let i = 0; i < LINES; i++) {
    script.push({ send: { type: "stream_event", event: { type: "content_block_delta", delta: { type: "text_delta", text: `tok${i} ` } } } });
    script.push({ sleep: 2 });
  }
  script.push({ send: { type: "result", subtype: "success", total_cost_usd: 0, duration_ms: 1 } });
  const home = agentHome([standinsDir], script);
  const app = await openEngine(browser, server, home);
  try {
    await app.page.evaluate((cwd) => {
      const c = window.veltoChat;
      const times = (window.__lineTimes = []);
      const receive = window.__veltoReceive;
      // Every channel message runs the engine's intake within this call: the time it
      // takes is the time from the line's arrival to the stored chat state.
      window.__veltoReceive = (m) => {
        if (!(m && typeof m === "object" && "channel" in m)) return receive(m);
        const before = c.chatStates.getState().k;
        const t0 = performance.now();
        receive(m);
        const t1 = performance.now();
        if (c.chatStates.getState().k !== before) times.push(t1 - t0);
      };
      c.ensureChat("k", { agent: "claude", cwd });
      c.sendMessage("k", "empieza");
    }, home.project);
    await app.waitState("k", (s) => s.status === "idle" && s.items.length > 1, 60000, "the streamed turn");
    const times = await app.page.evaluate(() => window.__lineTimes);
    return times;
  } finally {
    await app.close();
    home.remove();
  }
}

const browser = await launchBrowser();
const server = await serveEnginePage();
try {
  const home = agentHome([standinsDir]);
  const app = await openEngine(browser, server, home);
  const { pure, stored } = await reducerTimes(app);
  await app.close();
  home.remove();
  const latency = await lineLatency(browser, server);
  const fmt = (x) => x.toFixed(2);
  console.log(`reducer, ${DELTAS} deltas on ${ITEMS} items: median ${fmt(median(pure))} ms (runs: ${pure.map(fmt).join(", ")}); goal < 100 ms`);
  console.log(`through the chat state store: median ${fmt(median(stored))} ms (runs: ${stored.map(fmt).join(", ")})`);
  const mean = latency.reduce((a, b) => a + b, 0) / latency.length;
  // Chromium rounds performance.now() to 0.1 ms: a median of 0 means below that.
  console.log(
    `agent line to chat state (real harness, ${latency.length} lines): median ${fmt(median(latency))} ms, mean ${fmt(mean)} ms, max ${fmt(Math.max(...latency))} ms; goal < 5 ms`,
  );
  const ok = median(pure) < 100 && median(latency) < 5;
  if (!ok) process.exitCode = 1;
} finally {
  await browser.close();
  await server.close();
}
