// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { act } from "react";
import { createRoot } from "react-dom/client";
import type { AgentKind } from "../../../state/records";
import type { PermissionItem } from "../engine/types";
import { PermissionCard } from "./PermissionCard";

function render(item: PermissionItem, agent: AgentKind): HTMLElement {
  const host = document.createElement("div");
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  act(() => createRoot(host).render(<PermissionCard item={item} agent={agent} cwd="/p" onAnswer={() => {}} mayTakeFocus={() => false} returnFocus={() => {}} />));
  return host;
}

const card = (toolName: string, input: Record<string, unknown>, description?: string): PermissionItem => {
  const item: PermissionItem = { kind: "permission", id: "r1", toolUseId: "t1", toolName, input, suggestions: [] };
  if (description !== undefined) item.description = description;
  return item;
};

describe("why a permission card asks", () => {
  it.each<[string, AgentKind, PermissionItem, string | null, RegExp]>([
    ["codex's reason on a command", "codex", card("Bash", { command: "curl example.com" }, "Necesita red"), "Necesita red", /Codex quiere ejecutar un comando/],
    ["claude's command description", "claude", card("Bash", { command: "npm test", description: "Run the tests" }), "Run the tests", /Claude quiere ejecutar un comando/],
    ["a command without either", "codex", card("Bash", { command: "ls" }), null, /Codex quiere ejecutar un comando/],
    [
      "a write outside the project",
      "local",
      card("Write", { file_path: "/home/ana/x.txt", content: "x" }, "Fuera de la carpeta del proyecto"),
      "Fuera de la carpeta del proyecto",
      /El modelo quiere crear o sobrescribir\s*\/home\/ana\/x\.txt/,
    ],
    [
      "an edit through a link that leads out",
      "local",
      card("Edit", { file_path: "/p/link/a.txt", old_string: "a", new_string: "b" }, "Fuera de la carpeta del proyecto (lleva a /srv/a.txt)"),
      "Fuera de la carpeta del proyecto (lleva a /srv/a.txt)",
      /El modelo quiere editar\s*link\/a\.txt/,
    ],
    // The title of another tool already names its description: it is not repeated.
    ["a read outside the project", "local", card("Read", { file_path: "/etc/hosts" }, "Fuera de la carpeta del proyecto"), null, /usar Read\s*Fuera de la carpeta del proyecto/],
  ])("%s", (_name, agent, item, shown, title) => {
    const host = render(item, agent);
    expect(host.querySelector(".perm-title")?.textContent).toMatch(title);
    expect(host.querySelector(".perm-description")?.textContent ?? null).toBe(shown);
  });
});
