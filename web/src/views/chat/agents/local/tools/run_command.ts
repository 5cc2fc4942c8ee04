// run_command: a shell command run in the project root; the command is its own script.
import type { RunOutput } from "../../../../../lib/commands";
import { cutOutput } from "../text";
import { asText, defined, text, type LocalTool } from "./tool";

export const COMMAND_TIMEOUT_MS = 120000;

/** A run's output for the model: standard output and error output, the non-blank ones. */
export function commandOutput(run: RunOutput): string {
  return [run.stdout, run.stderr].filter((t) => t.trim() !== "").join("\n").trimEnd();
}

export function commandStatus(run: RunOutput): string {
  if (run.timedOut) return "timed out after 2 minutes";
  if (run.code === null) return "stopped";
  return `exit code ${run.code}`;
}

export const runCommand: LocalTool = {
  name: "run_command",
  description:
    "Run a shell command in the project root and get its output and exit code. For builds, tests, git and so on. Not for reading or editing files.",
  parameters: { command: { type: "string", description: "The shell command" } },
  required: ["command"],
  writes: true,
  asksOnAcceptEdits: true,
  shown: (args) => ({ name: "Bash", input: defined({ command: text(args.command) }) }),
  async run(t) {
    const command = asText(t.args.command);
    if (command === "") return t.fail("missing command");
    const run = await t.exec(command, { timeoutMs: COMMAND_TIMEOUT_MS });
    const output = commandOutput(run);
    const status = commandStatus(run);
    t.update({ status: run.code === 0 ? "ok" : "error", result: output || status });
    return (output ? cutOutput(output) : "(no output)") + "\n[" + status + "]";
  },
};
