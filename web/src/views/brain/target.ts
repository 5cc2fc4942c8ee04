// The brain as the chats see it: the effective settings, each project's
// folder under "Proyectos/" and the brain target a chat carries.
import type { BrainTarget } from "../../lib/commands";
import type { Project, Settings } from "../../state/records";
import type { WorkspaceState } from "../../state/workspace";
import { noteFileName } from "./names";

export const DEFAULT_VAULT = "~/Velto Dezivaz";

/** The effective brain settings: agents use the brain unless switched off; the vault folder defaults to "~/Velto Dezivaz". */
export function brainSettings(settings: Pick<Settings, "brain">): { enabled: boolean; vault: string } {
  const brain = settings.brain ?? {};
  const vault = typeof brain.vault === "string" ? brain.vault.trim() : "";
  return { enabled: brain.enabled !== false, vault: vault === "" ? DEFAULT_VAULT : vault };
}

/** A stored folder name that can be used: not empty, no separators, not hidden. */
export function usableBrainFolder(folder: string | undefined): folder is string {
  return typeof folder === "string" && folder !== "" && !folder.includes("/") && !folder.includes("\\") && !folder.startsWith(".");
}

/**
 * The folder a project without one gets: its cleaned name ("Proyecto" when
 * nothing is left), numbered " 2", " 3"… past the folders other projects
 * hold (letter case ignored).
 */
export function freshBrainFolder(project: Project, projects: readonly Project[]): string {
  const taken = new Set(
    projects.filter((p) => p.id !== project.id && usableBrainFolder(p.brainFolder)).map((p) => p.brainFolder!.toLowerCase()),
  );
  const base = noteFileName(project.name, "Proyecto");
  let candidate = base;
  for (let n = 2; taken.has(candidate.toLowerCase()); n++) candidate = `${base} ${n}`;
  return candidate;
}

/** The project's brain folder; a project without a usable one is given one, which is saved with the projects. */
export function projectBrainFolder(state: Pick<WorkspaceState, "projects" | "setProjectBrainFolder">, project: Project): string {
  const current = state.projects.find((p) => p.id === project.id) ?? project;
  if (usableBrainFolder(current.brainFolder)) return current.brainFolder;
  const folder = freshBrainFolder(current, state.projects);
  state.setProjectBrainFolder(current.id, folder);
  return folder;
}

/** The brain a chat in the project `projectId` is given; none while agents do not use the brain. */
export function brainTarget(
  state: Pick<WorkspaceState, "projects" | "settings" | "setProjectBrainFolder">,
  projectId: string,
): BrainTarget | undefined {
  const { enabled, vault } = brainSettings(state.settings);
  if (!enabled) return undefined;
  const project = projectId ? state.projects.find((p) => p.id === projectId) : undefined;
  return project ? { vault, project: projectBrainFolder(state, project) } : { vault };
}
