#!/usr/bin/env node
// Plays a scripted agent conversation on standard input and output, for the
// claude and codex stand-ins. Every input line is appended to input.txt as it
// arrives. The script (a JSON list of steps) is run in order:
//   {"wait": PATTERN}  wait for an input line that is JSON and holds PATTERN
//                      (every field of PATTERN, recursively); it becomes "last"
//   {"send": VALUE}    print VALUE as one compact JSON line; a string
//                      "$last.a.b" inside it is replaced by that field of "last"
//   {"raw": TEXT}      print TEXT as it is, with a line feed
//   {"stderr": TEXT}   TEXT and a line feed on standard error
//   {"sleep": MS}      pause
//   {"run": SHELL}     run SHELL with /bin/sh in the agent's folder and wait for it
//   {"exit": CODE}     end with that status
//   {"closeOutput": true}  close standard output and go on (an agent that
//                      stops answering but does not end)
// After the last step the input is still read (and logged) until it ends.
// Usage: agent_script.mjs SCRIPT INPUT_LOG
import { execFileSync } from "node:child_process";
import { appendFileSync, closeSync, readFileSync } from "node:fs";
import { createInterface } from "node:readline";

const [scriptPath, inputLog] = process.argv.slice(2);
const steps = JSON.parse(readFileSync(scriptPath, "utf8"));

const lines = [];
let wake = null;
let ended = false;
const input = createInterface({ input: process.stdin });
input.on("line", (line) => {
  appendFileSync(inputLog, line + "\n");
  lines.push(line);
  wake?.();
});
input.on("close", () => {
  ended = true;
  wake?.();
});

function holds(value, pattern) {
  if (pattern === null || typeof pattern !== "object") return value === pattern;
  if (value === null || typeof value !== "object") return false;
  return Object.entries(pattern).every(([k, v]) => holds(value[k], v));
}

async function waitFor(pattern) {
  for (;;) {
    const at = lines.findIndex((l) => {
      try {
        return holds(JSON.parse(l), pattern);
      } catch {
        return false;
      }
    });
    if (at >= 0) return JSON.parse(lines.splice(at, 1)[0]);
    if (ended) process.exit(0);
    await new Promise((ok) => (wake = ok));
    wake = null;
  }
}

function fill(value, last) {
  if (typeof value === "string" && value.startsWith("$last.")) {
    return value
      .slice(6)
      .split(".")
      .reduce((v, k) => (v === undefined || v === null ? v : v[k]), last);
  }
  if (Array.isArray(value)) return value.map((v) => fill(v, last));
  if (value && typeof value === "object") return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fill(v, last)]));
  return value;
}

const write = (text) => new Promise((ok) => process.stdout.write(text + "\n", ok));

let last = {};
for (const step of steps) {
  if ("wait" in step) last = await waitFor(step.wait);
  else if ("send" in step) await write(JSON.stringify(fill(step.send, last)));
  else if ("raw" in step) await write(step.raw);
  else if ("stderr" in step) process.stderr.write(step.stderr + "\n");
  else if ("sleep" in step) await new Promise((ok) => setTimeout(ok, step.sleep));
  else if ("run" in step) execFileSync("/bin/sh", ["-c", step.run], { stdio: ["ignore", "ignore", "inherit"] });
  else if ("exit" in step) process.exit(step.exit);
  else if ("closeOutput" in step) closeSync(1);
}
await new Promise((ok) => (ended ? ok() : input.on("close", ok)));
