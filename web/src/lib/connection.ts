// The one road to a remote machine: `ensureConnected` has the core open or
// check the shared ssh connection, asks for a password when ssh refuses to
// log in without one, and remembers each remote's operating-system kind.
import { createStore } from "zustand/vanilla";
import { sshConnect, type Remote, type RemoteOs } from "./commands";

/** The password prompt on screen. */
export interface PasswordPrompt {
  remote: Remote;
  error: string | null;
  busy: boolean;
}

export type Connect = (remote: Remote, secret: string | null) => Promise<{ os: RemoteOs }>;

/** The remote of a machine as commands take it; a port of 0 counts as none. */
export function remoteOf(machine: { target: string; port?: number | null }): Remote {
  return { target: machine.target, port: machine.port ? machine.port : null };
}

/** Target, ":" and the port's digits (nothing without a port): "pi:2222", "pi:". */
export function remoteKey(remote: Remote): string {
  return remote.target + ":" + (remote.port ? String(remote.port) : "");
}

/** True for ssh's refusals to log in without a password. */
export function needsPassword(text: string): boolean {
  return text.includes("Permission denied (") || text.includes("Too many authentication failures");
}

/** The text of a failure as the bridge reports it (a string) or anything thrown. */
export function failureText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

export const cancelledText = (target: string) => `No se conectó con ${target}: se canceló la contraseña.`;
export const WRONG_PASSWORD = "Contraseña incorrecta.";

interface Waiting {
  remote: Remote;
  resolve: (os: RemoteOs) => void;
  reject: (text: string) => void;
}

export function createConnections(connect: Connect) {
  const pending = new Map<string, Promise<RemoteOs>>();
  const osCache = new Map<string, RemoteOs>();
  const prompts = createStore<{ prompt: PasswordPrompt | null }>(() => ({ prompt: null }));
  const queue: Waiting[] = [];
  let current: Waiting | null = null;

  const normal = (remote: Remote): Remote => remoteOf({ target: remote.target, port: remote.port });

  const showNext = () => {
    current = queue.shift() ?? null;
    prompts.setState({ prompt: current ? { remote: current.remote, error: null, busy: false } : null });
  };

  const askPassword = (remote: Remote) =>
    new Promise<RemoteOs>((resolve, reject) => {
      queue.push({ remote, resolve, reject });
      if (!current) showNext();
    });

  function ensureConnected(remote: Remote): Promise<RemoteOs> {
    const r = normal(remote);
    const key = remoteKey(r);
    const running = pending.get(key);
    if (running) return running;
    const attempt = (async () => {
      try {
        const answer = await connect(r, null);
        osCache.set(key, answer.os);
        return answer.os;
      } catch (e) {
        const text = failureText(e);
        if (!needsPassword(text)) throw text;
        return askPassword(r);
      }
    })();
    pending.set(key, attempt);
    const done = () => {
      if (pending.get(key) === attempt) pending.delete(key);
    };
    attempt.then(done, done);
    return attempt;
  }

  /** Tries the typed password for the prompt on screen. */
  async function submitPassword(password: string): Promise<void> {
    const mine = current;
    const shown = prompts.getState().prompt;
    if (!mine || !shown || shown.busy || password === "") return;
    prompts.setState({ prompt: { ...shown, busy: true, error: null } });
    // Handed over, the password is let go here: nothing waits holding it.
    const attempt = connect(mine.remote, password);
    password = "";
    let os: RemoteOs;
    try {
      os = (await attempt).os;
    } catch (e) {
      // An answer for a prompt that was cancelled meanwhile is dropped.
      if (current !== mine) return;
      const text = failureText(e);
      prompts.setState({ prompt: { remote: mine.remote, busy: false, error: needsPassword(text) ? WRONG_PASSWORD : text } });
      return;
    }
    if (current !== mine) return;
    osCache.set(remoteKey(mine.remote), os);
    showNext();
    mine.resolve(os);
  }

  /** Closes the prompt on screen; its operation fails with the cancel text. */
  function cancelPassword(): void {
    const mine = current;
    if (!mine) return;
    showNext();
    mine.reject(cancelledText(mine.remote.target));
  }

  /** The kind remembered for a remote, without connecting. */
  function cachedOs(remote: Remote): RemoteOs | undefined {
    return osCache.get(remoteKey(normal(remote)));
  }

  return { ensureConnected, submitPassword, cancelPassword, cachedOs, prompts };
}

export type Connections = ReturnType<typeof createConnections>;

/** The page's connections, over the core's `ssh_connect`. */
export const connections: Connections = createConnections((remote, secret) => sshConnect(remote, secret ?? undefined));

export const ensureConnected = connections.ensureConnected;
export const cachedOs = connections.cachedOs;
