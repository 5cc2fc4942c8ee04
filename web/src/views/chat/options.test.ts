import { describe, expect, it } from "vitest";
import { chatOptionsFor } from "./options";
import { initialChatState } from "./engine/store";

const machine = { id: "m", name: "srv", target: "ana@srv" };
const brain = { vault: "~/Velto Dezivaz", project: "web" };

describe("the options a chat opens with", () => {
  it.each([
    ["claude on this computer", { agent: "claude" as const, cwd: "/p", brain }, { agent: "claude", cwd: "/p", permissionMode: "manual", brain }],
    [
      "claude on a remote machine: no brain",
      { agent: "claude" as const, cwd: "/srv/p", machine: { ...machine, port: 2222 }, brain },
      { agent: "claude", cwd: "/srv/p", remote: { target: "ana@srv", port: 2222 }, permissionMode: "manual" },
    ],
    [
      "claude here: the brain, the machine without a port",
      { agent: "claude" as const, cwd: "/srv/p", machine, here: true, brain },
      { agent: "claude", cwd: "/srv/p", remote: { target: "ana@srv" }, permissionMode: "manual", here: true, brain },
    ],
    [
      "codex here is not here",
      { agent: "codex" as const, cwd: "/srv/p", machine, here: true },
      { agent: "codex", cwd: "/srv/p", remote: { target: "ana@srv" }, permissionMode: "manual" },
    ],
    [
      "the chat state's mode and model, and the resume id",
      { agent: "codex" as const, cwd: "/p", resume: "th-1", state: { ...initialChatState(), model: "gpt", permissionMode: "plan" }, localModel: "x" },
      { agent: "codex", cwd: "/p", resume: "th-1", model: "gpt", permissionMode: "plan" },
    ],
    [
      "the local agent on a remote project: its model, address and the brain",
      { agent: "local" as const, cwd: "/srv/p", machine, baseUrl: "http://127.0.0.1:11434", localModel: "qwen3", brain },
      { agent: "local", cwd: "/srv/p", remote: { target: "ana@srv" }, model: "qwen3", permissionMode: "manual", baseUrl: "http://127.0.0.1:11434", brain },
    ],
  ])("%s", (_name, input, want) => expect(chatOptionsFor(input)).toEqual(want));
});
