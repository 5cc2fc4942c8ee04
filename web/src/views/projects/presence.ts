// Whether each project's folder is still there. Folders are looked at on this
// computer whenever the page wants (start, the window taking the focus, a tab
// opened in the project) and on a remote machine only once this page has
// connected to it: a look never connects, so it never asks for a password.
import { createStore } from "zustand/vanilla";
import type { Remote, RemoteOs, RunOutput } from "../../lib/commands";
import { remoteOf } from "../../lib/connection";
import { posixQuote, powershellQuote } from "../../lib/quote";
import { LOCAL_MACHINE, type Machine, type Project } from "../../state/records";
import type { Workspace } from "../../state/workspace";

const PRESENT = "__VELTO_FOLDER_PRESENT__";
const MISSING = "__VELTO_FOLDER_MISSING__";

/** A folder as a POSIX word: the home folder's "~" left for the shell, the rest quoted. */
function posixFolder(path: string): string {
  if (path === "~") return '"$HOME"';
  if (path.startsWith("~/")) return '"$HOME"/' + posixQuote(path.slice(2));
  return posixQuote(path);
}

/** The script that says whether `path` is a folder, for the machine's shell. */
export function folderCheckScript(os: RemoteOs, path: string): string {
  if (os === "windows")
    return `if (Test-Path -LiteralPath (Velto-Path ${powershellQuote(path)}) -PathType Container) { '${PRESENT}' } else { '${MISSING}' }`;
  return `if [ -d ${posixFolder(path)} ]; then echo ${PRESENT}; else echo ${MISSING}; fi`;
}

/** true: the folder is there; false: it is not; null: the run said neither. */
export function readFolderCheck(run: RunOutput): boolean | null {
  if (run.stdout.includes(PRESENT)) return true;
  if (run.stdout.includes(MISSING)) return false;
  return null;
}

export interface PresenceDeps {
  exec: (args: { cwd: string; remote?: Remote | null; script: string; timeoutMs?: number }) => Promise<RunOutput>;
  /** The kind of a remote this page has connected to, else undefined. */
  cachedOs: (remote: Remote) => RemoteOs | undefined;
  machines: () => Machine[];
}

const CHECK_LIMIT_MS = 15000;

export function createFolderPresence(deps: PresenceDeps) {
  /** The ids of the projects whose folder is gone. */
  const store = createStore<{ gone: Record<string, true> }>(() => ({ gone: {} }));
  const running = new Map<string, Promise<boolean | null>>();

  const mark = (id: string, gone: boolean) => {
    const now = store.getState().gone;
    if (!!now[id] === gone) return;
    const next = { ...now };
    if (gone) next[id] = true;
    else delete next[id];
    store.setState({ gone: next });
  };

  async function look(project: Project): Promise<boolean | null> {
    let remote: Remote | null = null;
    let os: RemoteOs = "posix";
    if (project.machineId !== LOCAL_MACHINE) {
      const machine = deps.machines().find((m) => m.id === project.machineId);
      if (!machine) return null;
      remote = remoteOf(machine);
      const known = deps.cachedOs(remote);
      if (!known) return null;
      os = known;
    }
    try {
      const run = await deps.exec({ cwd: remote ? "~" : "/", remote, script: folderCheckScript(os, project.path), timeoutMs: CHECK_LIMIT_MS });
      return readFolderCheck(run);
    } catch {
      return null;
    }
  }

  /** Looks at the project's folder (one look at a time per project); answers what it found. */
  function check(project: Project): Promise<boolean | null> {
    const busy = running.get(project.id);
    if (busy) return busy;
    const found = look(project).then((present) => {
      running.delete(project.id);
      if (present !== null) mark(project.id, !present);
      return present;
    });
    running.set(project.id, found);
    return found;
  }

  /** Forgets the projects that are gone from the list. */
  function keepOnly(projects: Project[]): void {
    const ids = new Set(projects.map((p) => p.id));
    const gone = store.getState().gone;
    if (Object.keys(gone).some((id) => !ids.has(id))) store.setState({ gone: Object.fromEntries(Object.keys(gone).filter((id) => ids.has(id)).map((id) => [id, true as const])) });
  }

  return { store, check, keepOnly };
}

export type FolderPresence = ReturnType<typeof createFolderPresence>;

/** The shortest time between two looks at every folder when the window takes the focus. */
export const REFOCUS_MS = 10000;

/**
 * Looks at every project's folder when it is first listed and again when the
 * window takes the focus (at most every REFOCUS_MS), and at a project's folder
 * whenever a tab is opened in it. Answers the function that stops watching.
 */
export function watchFolders(ws: Workspace, presence: FolderPresence, onFocus: (fn: () => void) => () => void, now = () => Date.now()): () => void {
  const seen = new Set<string>();
  const firstLooks = () => {
    const { projects } = ws.getState();
    presence.keepOnly(projects);
    for (const p of projects) {
      if (seen.has(p.id)) continue;
      seen.add(p.id);
      void presence.check(p);
    }
  };
  firstLooks();
  const offState = ws.subscribe((s, prev) => {
    if (s.projects !== prev.projects || s.machines !== prev.machines) firstLooks();
    if (s.sessions === prev.sessions) return;
    const before = new Set(prev.sessions.map((x) => x.key));
    for (const x of s.sessions) {
      if (before.has(x.key)) continue;
      const p = s.projects.find((q) => q.id === x.projectId);
      if (p) void presence.check(p);
    }
  });
  let lastAll = now();
  const offFocus = onFocus(() => {
    if (now() - lastAll < REFOCUS_MS) return;
    lastAll = now();
    for (const p of ws.getState().projects) void presence.check(p);
  });
  return () => {
    offState();
    offFocus();
  };
}
