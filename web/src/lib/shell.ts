// The page's one client of the desktop shell: commands, channels, events,
// the settings store, dialogs, the opener, paths and the window. Every view
// reaches the core through this module.
//
// Transport: a call is posted as JSON text {id, cmd, args} to
// window.webkit.messageHandlers.velto; the shell answers by calling
// window.__veltoReceive with {id, ok} | {id, err} | {channel, text} |
// {channel, bytes} (base64) | {channel, raw} (a Uint8Array) | {event, payload}.

type Incoming =
  | { id: number; ok: unknown }
  | { id: number; err: unknown }
  | { channel: number; text: string }
  | { channel: number; part: string }
  | { channel: number; bytes: string }
  | { channel: number; raw: Uint8Array }
  | { event: string; payload: unknown };

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { velto?: { postMessage: (text: string) => void } } };
    __veltoReceive?: (message: Incoming | string) => void;
    __veltoBacklog?: () => string;
    __veltoDrained?: (channel: number) => Promise<void>;
    __veltoReleaseMemory?: () => void;
    __veltoBeforeQuit?: () => Promise<UnsavedNote[]>;
  }
}

const CHANNEL_PREFIX = "__CHANNEL__:";
const NO_SHELL = "no shell transport on this page";

let nextCallId = 1;
let nextCallback = 1;
const pending = new Map<number, Pending>();
const channels = new Map<number, Channel<unknown>>();
const eventHandlers = new Map<string, Set<(event: ShellEvent<unknown>) => void>>();
// The parts of a long channel text that came so far, joined when its last part comes.
const textParts = new Map<number, string[]>();
// Channels whose consumer is behind, and the shell's waits for them to catch up.
const busyChannels = new Set<number>();
const drainWaiters = new Map<number, (() => void)[]>();

function setChannelBusy(id: number, busy: boolean): void {
  if (busy) {
    busyChannels.add(id);
    return;
  }
  busyChannels.delete(id);
  const waiters = drainWaiters.get(id);
  drainWaiters.delete(id);
  for (const w of waiters ?? []) w();
}

// The engine's own decoder where it has one.
const nativeBase64 = Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array };

/** Decodes base64 text into bytes. */
function decodeBase64(text: string): Uint8Array {
  if (nativeBase64.fromBase64) return nativeBase64.fromBase64(text);
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

/** The text of a failure, whatever was thrown. */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  try {
    return JSON.stringify(err);
  } catch {
    return String(err);
  }
}

/** Entry point of everything the shell sends to the page. */
function receive(message: Incoming | string): void {
  let msg: Incoming;
  if (typeof message === "string") {
    try {
      msg = JSON.parse(message) as Incoming;
    } catch {
      return;
    }
  } else {
    msg = message;
  }
  if (!msg || typeof msg !== "object") return;
  if ("id" in msg && typeof msg.id === "number") {
    const call = pending.get(msg.id);
    if (!call) return;
    pending.delete(msg.id);
    if ("err" in msg) call.reject(errorText(msg.err));
    else call.resolve((msg as { ok: unknown }).ok);
    return;
  }
  if ("channel" in msg && typeof msg.channel === "number") {
    const channel = channels.get(msg.channel);
    if (!channel) return;
    if ("raw" in msg) channel.deliver(msg.raw);
    else if ("bytes" in msg) channel.deliver(decodeBase64(msg.bytes));
    else if ("part" in msg) {
      if (channel.takePart(msg.part)) return;
      const parts = textParts.get(msg.channel);
      if (parts) parts.push(msg.part);
      else textParts.set(msg.channel, [msg.part]);
    } else if ("text" in msg) {
      const parts = textParts.get(msg.channel);
      textParts.delete(msg.channel);
      channel.deliver(parts ? parts.join("") + msg.text : msg.text);
    }
    return;
  }
  if ("event" in msg && typeof msg.event === "string") {
    const handlers = eventHandlers.get(msg.event);
    if (!handlers) return;
    const event = { event: msg.event, payload: msg.payload };
    for (const h of [...handlers]) {
      try {
        h(event);
      } catch (e) {
        console.error(e);
      }
    }
  }
}

if (typeof window !== "undefined") {
  window.__veltoReceive = receive;
  // The shell asks after each delivery which channels are behind, holds their
  // further messages back, and waits for each to catch up before sending more.
  window.__veltoBeforeQuit = () => runBeforeQuit();
  window.__veltoBacklog = () => [...busyChannels].join(",");
  window.__veltoDrained = (id: number) =>
    busyChannels.has(id)
      ? new Promise<void>((ok) => drainWaiters.set(id, [...(drainWaiters.get(id) ?? []), ok]))
      : Promise.resolve();
}

/** The event the page gets as the window starts to close (its listeners write what they hold back). */
export const BEFORE_QUIT = "velto-before-quit";
/** The event a chat whose tab was closed sends on the window once its stored conversation is written for the last time. */
export const CLOSED_CHAT_SAVED = "velto-closed-chat-saved";

/** Note typing that could not be written as the window closes; the window asks before it goes. */
export interface UnsavedNote {
  path: string;
  error: string;
  /** A copy is in the data folder, offered again when the note opens. */
  kept: boolean;
}

type QuitStep = () => Promise<UnsavedNote[] | void>;
const quitSteps = new Set<QuitStep>();

/**
 * Runs `step` when the window starts to close and waits for it (within the
 * shell's limit); it answers the notes it could not write. Answers the
 * function that removes it.
 */
export function beforeQuit(step: QuitStep): () => void {
  quitSteps.add(step);
  return () => quitSteps.delete(step);
}

/** What the shell calls as the window closes: the event, then every step; the notes left unwritten. */
export async function runBeforeQuit(events: EventTarget | null = typeof window === "undefined" ? null : window): Promise<UnsavedNote[]> {
  events?.dispatchEvent(new Event(BEFORE_QUIT));
  const results = await Promise.allSettled([...quitSteps].map((step) => step()));
  const left: UnsavedNote[] = [];
  for (const r of results) {
    if (r.status === "fulfilled" && Array.isArray(r.value)) left.push(...r.value);
    else if (r.status === "rejected") console.error(r.reason);
  }
  return left;
}

/**
 * Calls a core command or a shell command ("plugin:<group>|<command>").
 * Resolves with the answer; rejects with the message text.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = typeof window !== "undefined" ? window.webkit?.messageHandlers?.velto : undefined;
  if (!handler) return Promise.reject(NO_SHELL);
  const id = nextCallId++;
  let text: string;
  try {
    text = JSON.stringify({ id, cmd, args });
  } catch (e) {
    return Promise.reject(errorText(e));
  }
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    try {
      handler.postMessage(text);
    } catch (e) {
      pending.delete(id);
      reject(errorText(e));
    }
  });
}

/**
 * A per-call channel: passed in a command's arguments, it writes itself as
 * "__CHANNEL__:K"; the core's messages reach `onmessage` in the order sent,
 * text as a string and raw bytes as a Uint8Array.
 */
export class Channel<T = string | Uint8Array> {
  readonly id: number;
  private handler: ((message: T) => void) | null = null;
  private queue: T[] = [];
  /**
   * Where a long text's parts go as they come, when its consumer takes them
   * (the text's last part then comes to the handler as the message): the
   * page never holds the whole text in one string it did not ask for.
   */
  onpart: ((part: string) => void) | null = null;

  constructor(onmessage?: (message: T) => void) {
    this.id = nextCallback++;
    channels.set(this.id, this as Channel<unknown>);
    if (onmessage) this.handler = onmessage;
  }

  set onmessage(handler: (message: T) => void) {
    this.handler = handler;
    const queued = this.queue;
    this.queue = [];
    for (const m of queued) handler(m);
  }

  /** Called by the transport; messages that arrive before a handler is set wait for it. */
  deliver(message: unknown): void {
    if (this.handler) this.handler(message as T);
    else this.queue.push(message as T);
  }

  /** Called by the transport with a long text's part; false when the consumer does not take parts. */
  takePart(part: string): boolean {
    if (!this.onpart || !this.handler) return false;
    this.onpart(part);
    return true;
  }

  /**
   * Flow control: a consumer that is behind (more unparsed data than it
   * wants to hold) marks its channel busy; the shell then holds the
   * channel's further messages back until it is marked free again.
   */
  setBusy(busy: boolean): void {
    setChannelBusy(this.id, busy);
  }

  /** Forgets the callback: later messages for it are dropped. */
  close(): void {
    setChannelBusy(this.id, false);
    channels.delete(this.id);
    textParts.delete(this.id);
    this.handler = null;
    this.onpart = null;
    this.queue = [];
  }

  toJSON(): string {
    return CHANNEL_PREFIX + this.id;
  }
}

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

/**
 * Listens to an application event (such as "pty-exit"). Resolves with the
 * function that stops listening. The shell is told about the listener; the
 * page keeps its own table, so a shell that sends every event works too.
 */
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  let set = eventHandlers.get(event);
  if (!set) {
    set = new Set();
    eventHandlers.set(event, set);
  }
  const h = handler as (event: ShellEvent<unknown>) => void;
  set.add(h);
  const callback = nextCallback++;
  let eventId: unknown = null;
  try {
    eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: callback });
  } catch {
    // A shell that delivers every event without registration answers nothing useful here.
  }
  return () => {
    eventHandlers.get(event)?.delete(h);
    if (eventId !== null) invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

/** A key-value settings store file of the shell (JSON in the data folder). */
export class Store {
  private constructor(readonly rid: number) {}

  /** Opens (or creates) a store file; `autoSave` is the write delay in milliseconds. */
  static async load(path: string, options: { autoSave?: number; defaults?: Record<string, unknown> } = {}): Promise<Store> {
    const rid = await invoke<number>("plugin:store|load", {
      path,
      options: { defaults: options.defaults ?? {}, autoSave: options.autoSave ?? 100 },
    });
    return new Store(rid);
  }

  /**
   * Keeps the store file beside it under a numbered "-unreadable" name (an
   * earlier copy is never replaced) and opens the store, started anew when
   * its file could not be read. `aside` is the copy's path.
   */
  static async setAside(
    path: string,
    options: { autoSave?: number; defaults?: Record<string, unknown> } = {},
  ): Promise<{ store: Store; aside: string }> {
    const answer = await invoke<{ rid: number; aside: string }>("plugin:store|set_aside", {
      path,
      options: { defaults: options.defaults ?? {}, autoSave: options.autoSave ?? 100 },
    });
    return { store: new Store(answer.rid), aside: answer.aside };
  }

  /** The stored value, or undefined when the key is absent. */
  async get<T>(key: string): Promise<T | undefined> {
    const answer = await invoke<[unknown, boolean]>("plugin:store|get", { rid: this.rid, key });
    if (!Array.isArray(answer)) return undefined;
    const [value, exists] = answer;
    return exists ? (value as T) : undefined;
  }

  set(key: string, value: unknown): Promise<void> {
    return invoke("plugin:store|set", { rid: this.rid, key, value });
  }

  has(key: string): Promise<boolean> {
    return invoke("plugin:store|has", { rid: this.rid, key });
  }

  delete(key: string): Promise<boolean> {
    return invoke("plugin:store|delete", { rid: this.rid, key });
  }

  keys(): Promise<string[]> {
    return invoke("plugin:store|keys", { rid: this.rid });
  }

  entries<T = unknown>(): Promise<[string, T][]> {
    return invoke("plugin:store|entries", { rid: this.rid });
  }

  save(): Promise<void> {
    return invoke("plugin:store|save", { rid: this.rid });
  }
}

export type MessageKind = "info" | "warning" | "error";

/** Native message dialog with one button. */
export function message(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<unknown> {
  return invoke("plugin:dialog|message", { message: text, title: options.title, kind: options.kind });
}

/** Native dialog with confirm and cancel buttons; true when confirmed. */
export async function confirm(
  text: string,
  options: { title?: string; kind?: MessageKind; okLabel?: string; cancelLabel?: string } = {},
): Promise<boolean> {
  const okLabel = options.okLabel ?? "Aceptar";
  const answer = await invoke("plugin:dialog|message", {
    message: text,
    title: options.title,
    kind: options.kind,
    buttons: { OkCancelCustom: [okLabel, options.cancelLabel ?? "Cancelar"] },
  });
  return answer === true || answer === "Ok" || answer === "Yes" || answer === okLabel;
}

/** Native question with Yes and No buttons; true for Yes. */
export async function ask(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<boolean> {
  const answer = await invoke("plugin:dialog|message", { message: text, title: options.title, kind: options.kind, buttons: "YesNo" });
  return answer === true || answer === "Yes";
}

/** Native open dialog for one folder; the chosen path, or null when cancelled. */
export async function openFolder(options: { title?: string; defaultPath?: string } = {}): Promise<string | null> {
  const answer = await invoke<string | string[] | null>("plugin:dialog|open", {
    options: { directory: true, multiple: false, title: options.title, defaultPath: options.defaultPath },
  });
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer ?? null;
}

/** Opens a URL with the system's handler (http, https, mailto, tel, obsidian). */
export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}

// A closed tab's script objects, and the nodes they hold, are given back at
// the engine's next whole collection, which a page that only opens and closes
// tabs may wait long for; the desktop window's engine lets the page ask for
// one, and for the memory it warmed up with. It runs this long after the last
// close, once closing is over.
const RELEASE_AFTER_MS = 2000;
let releaseTimer: ReturnType<typeof setTimeout> | undefined;

/** Asks the engine to give back what closed views held, a moment from now (nothing where the engine has no such call). */
export function releaseMemorySoon(): void {
  if (typeof window === "undefined" || !window.__veltoReleaseMemory) return;
  clearTimeout(releaseTimer);
  releaseTimer = setTimeout(() => {
    releaseTimer = undefined;
    window.__veltoReleaseMemory?.();
  }, RELEASE_AFTER_MS);
}

/** Shows a file or folder selected in the file manager. */
export function revealItemInDir(path: string | string[]): Promise<void> {
  return invoke("plugin:opener|reveal_item_in_dir", { paths: Array.isArray(path) ? path : [path] });
}

/** The user's home folder. */
export function homeDir(): Promise<string> {
  return invoke("plugin:path|resolve_directory", { directory: "home" });
}

/** Sets the window's native appearance; null follows the system. */
export function setTheme(theme: "light" | "dark" | null): Promise<void> {
  return invoke("plugin:window|set_theme", { label: "main", value: theme });
}

/** Starts moving the window with the pointer (a press on a drag region). */
export function startDragging(): Promise<void> {
  return invoke("plugin:window|start_dragging", { label: "main" });
}

/** Maximises or restores the window (a double click on a drag region). */
export function toggleMaximize(): Promise<void> {
  return invoke("plugin:window|internal_toggle_maximize", { label: "main" });
}

/**
 * Keeps only the newest answer of a kind: `run` resolves with the answer of
 * the latest request and never applies an older one over it (an older
 * request resolves to `stale`).
 */
export function latestOnly<T>() {
  let generation = 0;
  return {
    run(request: Promise<T>): Promise<{ stale: false; value: T } | { stale: true }> {
      const mine = ++generation;
      return request.then(
        (value) => (mine === generation ? { stale: false as const, value } : { stale: true as const }),
        (err) => {
          if (mine !== generation) return { stale: true as const };
          throw err;
        },
      );
    },
  };
}
