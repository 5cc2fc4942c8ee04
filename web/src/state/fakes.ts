// An in-memory stand-in for the shell in unit tests: store files as maps,
// commands answered from a table, every call recorded in order.
import type { Backend, SettingsFile } from "./workspace";

const none = () => Promise.reject("none");

/** A shell that answers nothing: every command and store file fails, messages go nowhere. */
export const noShell: Backend = {
  defaultShell: none,
  localHostname: none,
  ptyKill: none,
  openStore: none,
  setAsideStore: none,
  tell: () => Promise.resolve(),
};

export interface Call {
  cmd: string;
  args?: Record<string, unknown>;
}

export class FakeShell implements Backend {
  files = new Map<string, Map<string, unknown>>();
  calls: Call[] = [];
  writes: { file: string; key: string; value: unknown }[] = [];
  answers: Record<string, (args?: Record<string, unknown>) => unknown> = {
    default_shell: () => "/bin/bash",
    local_hostname: () => "mesa",
    local_chats_prune: () => 0,
    pty_kill: () => null,
  };
  failOpen = false;
  /** Store files the shell cannot read; setAsideStore moves them to numbered copies. */
  unreadable = new Set<string>();
  /** Store files that read but hold a key twice: refused on opening, kept as read once set aside. */
  repeated = new Set<string>();
  told: string[] = [];

  seed(file: string, values: Record<string, unknown>) {
    this.files.set(file, new Map(Object.entries(values)));
  }

  stored(file: string, key: string): unknown {
    return this.files.get(file)?.get(key);
  }

  async invoke(cmd: string, args?: Record<string, unknown>) {
    this.calls.push({ cmd, args });
    const a = this.answers[cmd];
    if (!a) throw `Command ${cmd} not found`;
    return a(args);
  }

  defaultShell = () => this.invoke("default_shell");
  localHostname = () => this.invoke("local_hostname");
  ptyKill = (id: number) => this.invoke("pty_kill", { id });

  async setAsideStore(path: string): Promise<{ file: SettingsFile; aside: string; kept: boolean }> {
    if (this.failOpen) throw "No se pudo apartar " + path;
    let n = 1;
    const name = () => path.replace(/\.json$/, "") + "-unreadable" + (n === 1 ? "" : "-" + n) + ".json";
    while (this.files.has(name())) n++;
    const aside = name();
    this.files.set(aside, new Map(this.files.get(path) ?? []));
    const kept = this.repeated.delete(path);
    if (this.unreadable.delete(path)) this.files.set(path, new Map());
    return { file: await this.openStore(path), aside: "/data/" + aside, kept };
  }

  async tell(text: string) {
    this.told.push(text);
  }

  async openStore(path: string): Promise<SettingsFile> {
    if (this.failOpen || this.unreadable.has(path) || this.repeated.has(path)) throw "No se pudo leer " + path;
    if (!this.files.has(path)) this.files.set(path, new Map());
    const map = this.files.get(path)!;
    return {
      get: async (key) => (map.has(key) ? structuredClone(map.get(key)) : undefined),
      set: async (key, value) => {
        this.writes.push({ file: path, key, value: structuredClone(value) });
        map.set(key, structuredClone(value));
      },
      save: async () => {},
    };
  }
}
