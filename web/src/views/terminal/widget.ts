// One terminal tab's widget: xterm.js with its fit, web-links and Unicode 11 add-ons, the
// process behind it (`pty_spawn` on this computer or ssh to a machine), its
// input, size, title and end. React only places its host element.
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebLinksAddon } from "@xterm/addon-web-links";
import "@xterm/xterm/css/xterm.css";
import "./terminal.css";
import { ptyKill, ptyResize, ptySpawn, ptyWrite, sshControlOpts } from "../../lib/commands";
import { ensureConnected, failureText, remoteOf } from "../../lib/connection";
import { explainFailure, folderGoneText } from "../../lib/failures";
import { Channel, openUrl, releaseMemorySoon } from "../../lib/shell";
import type { Project, Session, Theme } from "../../state/records";
import { LOCAL_MACHINE } from "../../state/records";
import type { Workspace } from "../../state/workspace";
import { effectiveTheme } from "../../state/workspace";
import { FLOOD_FRAME_MS, nextSpeed, pieceBytes, SLICE_MS, TYPING_SLICE_MS } from "./budget";
import { CAN, holdsStopKey, stopEcho } from "./interrupt";
import { isWebLink, PALETTES, reversed, TERMINAL_FONTS } from "./look";
import { TerminalModes } from "./modes";
import { Redraws } from "./redraws";
import { Scrollback } from "./scrollback";
import { canLeaveOut, UNSEEN_MIN, unseenRun } from "./unseen";
import { localSpawn, remoteSpawn, type SpawnFields } from "./spawn";
import { endedBeforeClaimed, forgetTerminal, lastOutputAt, terminalTitles, type TerminalHandle } from "./terminals";

// Flow control: past HIGH unparsed bytes the channel is marked busy and the
// shell holds further output back until the widget is down to LOW. What
// waits is enough for a flood of lines a few dozen bytes long to hold more
// than screen and scroll-back, so that what would scroll away unseen is
// left out (unseen.ts).
export const BACKLOG_HIGH = 4 * 1024 * 1024;
export const BACKLOG_LOW = 1024 * 1024;
// A terminal that keeps receiving output parses it in pieces (budget.ts).
// While a person types into another terminal (up to TYPING_MS after their
// last key), the pieces are shorter, and a terminal that floods (more than
// TYPING_FLOOD bytes a second coming in) takes no more output until
// TYPING_MS after the last key: the keys' echo there then waits neither behind its parsing nor
// behind the shell's carrying of its output. Output that does not flood
// keeps coming.
const TYPING_MS = 1000;
export const TYPING_FLOOD = 256 * 1024;
const otherTyping = (key: string) => typed.key !== key && performance.now() - typed.at < TYPING_MS;
// The terminal typed into last, and when.
let typed = { key: "", at: Number.NEGATIVE_INFINITY };
// As in the desktop's own terminals, the cursor blinks for this long after
// the terminal takes the focus or a key, then stays lit until the next one.
export const BLINK_FOR_MS = 10_000;
// Once output has rested this long, the scroll-back is made smaller
// (scrollback.ts), this many lines a task.
export const COMPACT_AFTER_MS = 3000;
const COMPACT_LINES = 2000;

// Runs `run` in a task of its own, without the clamping of nested timers.
const later: (() => void)[] = [];
let laterPort: MessagePort | null = null;
function nextTask(run: () => void): void {
  if (!laterPort) {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => later.shift()?.();
    laterPort = ch.port2;
  }
  later.push(run);
  laterPort.postMessage(null);
}

const openLink = (_event: MouseEvent, uri: string) => {
  if (isWebLink(uri)) openUrl(uri).catch(() => {});
};

let holder: HTMLElement | null = null;
/** Keeps the host elements of terminals whose tab is not shown. */
function hiddenHolder(): HTMLElement {
  if (!holder || !holder.isConnected) {
    holder = document.createElement("div");
    holder.className = "terminal-holder";
    holder.setAttribute("aria-hidden", "true");
    document.body.appendChild(holder);
  }
  return holder;
}

export class TerminalWidget implements TerminalHandle {
  readonly key: string;
  readonly host: HTMLElement;
  private readonly term: Terminal;
  private readonly fit = new FitAddon();
  private readonly channel: Channel<Uint8Array>;
  private readonly observer: ResizeObserver;
  private readonly listeners: { dispose(): void }[] = [];
  private readonly modes: TerminalModes;
  private theme: Theme;
  private id: number | null = null;
  private early: string[] = [];
  private disposed = false;
  private blinkEnd: ReturnType<typeof setTimeout> | undefined;
  private backlog = 0;
  // Output not yet handed to xterm, and whether a piece is being parsed.
  private unwritten: Uint8Array[] = [];
  private writing = false;
  // The parsing speed (bytes per ms), the redraws held while behind, and
  // when the last held ones were let go.
  private speed = 0;
  private readonly redraws: Redraws;
  private drawnAt = 0;
  private readonly scrollback: Scrollback;
  private compactTimer: ReturnType<typeof setTimeout> | undefined;
  // The last two bytes handed to xterm, and how much more it is to parse
  // before output is looked at again for what can be left out.
  private tail = [0, 0];
  private unseenWait = 0;
  // Set while output is held back for a person typing into another terminal;
  // the bytes that came in over about the last second, and when that was counted.
  private typingHold: ReturnType<typeof setTimeout> | undefined;
  private inflow = 0;
  private inflowAt = 0;
  // Set from a stop key typed until its echo comes back (interrupt.ts).
  private awaitingStopEcho = false;

  constructor(
    private readonly session: Session,
    private readonly ws: Workspace,
    slot: HTMLElement,
    /** A look at whether a project's folder is still there. */
    private readonly folderPresent?: (project: Project) => Promise<boolean | null>,
  ) {
    this.key = session.key;
    const s = ws.getState();
    this.theme = effectiveTheme(s);
    this.host = document.createElement("div");
    this.host.className = "terminal-host";
    this.host.dataset.terminalKey = session.key;
    slot.appendChild(this.host);
    this.term = new Terminal({
      fontFamily: TERMINAL_FONTS,
      fontSize: s.settings.fontSize,
      theme: PALETTES[this.theme],
      cursorBlink: true,
      macOptionIsMeta: true,
      scrollback: 10000,
      allowProposedApi: true,
      linkHandler: { activate: openLink, allowNonHttpProtocols: false },
    });
    this.term.loadAddon(this.fit);
    this.term.loadAddon(new WebLinksAddon(openLink));
    // Character widths of Unicode 11, as the shell's own tables count them (emoji, their modifiers).
    this.term.loadAddon(new Unicode11Addon());
    this.term.unicode.activeVersion = "11";
    this.modes = new TerminalModes(this.term, () => this.paint());
    this.term.open(this.host);
    this.redraws = new Redraws(this.term);
    this.scrollback = new Scrollback(this.term);
    this.fitNow();
    this.channel = new Channel<Uint8Array>((chunk) => this.output(chunk));
    const textarea = this.term.textarea;
    if (textarea) {
      const wake = () => this.blink();
      textarea.addEventListener("focus", wake);
      this.listeners.push({ dispose: () => textarea.removeEventListener("focus", wake) });
    }
    this.listeners.push(
      this.term.onKey(() => this.blink()),
      this.term.onData((data) => {
        typed = { key: this.key, at: performance.now() };
        if (holdsStopKey(data)) this.awaitingStopEcho = true;
        // Keys typed while the shell is still starting are kept and written, in order, once it runs.
        if (this.id !== null) ptyWrite(this.id, data).catch(() => {});
        else this.early.push(data);
      }),
      this.term.onTitleChange((title) => {
        if (this.id !== null) terminalTitles.set(this.id, title);
      }),
    );
    this.observer = new ResizeObserver(() => this.resized());
    this.observer.observe(this.host);
    void this.start();
  }

  ptyId(): number | null {
    return this.id;
  }

  /** Moves the host element into a slot being shown; it is fitted and redrawn at the next frame. */
  show(slot: HTMLElement): void {
    if (this.disposed) return;
    if (this.host.parentElement !== slot) slot.appendChild(this.host);
    // Watching the size again reports the slot's size at once.
    this.observer.observe(this.host);
    requestAnimationFrame(() => {
      if (this.disposed || this.host.parentElement !== slot) return;
      this.resized();
      this.term.refresh(0, this.term.rows - 1);
    });
  }

  /**
   * The tab is no longer shown: nothing runs for the terminal until it is
   * shown again. Its size is not watched (a hidden slot has none) and it
   * lets go of the focus, which stops its cursor from blinking: a focused
   * element that is hidden or moved out of the page keeps its focus look.
   */
  rest(): void {
    if (this.disposed) return;
    this.observer.unobserve(this.host);
    this.term.blur();
    this.stopBlink();
  }

  /** The slot goes away: the host element rests in the hidden holder. */
  hide(slot: HTMLElement): void {
    if (this.disposed || this.host.parentElement !== slot) return;
    this.rest();
    hiddenHolder().appendChild(this.host);
  }

  focus(): void {
    if (!this.disposed) this.term.focus();
  }

  ended(): void {
    if (this.disposed) return;
    this.term.write("\r\n\x1b[2m[proceso terminado]\x1b[0m\r\n");
    this.id = null;
  }

  applyLook(fontSize: number, theme: Theme): void {
    if (this.disposed) return;
    this.term.options.fontSize = fontSize;
    this.theme = theme;
    this.paint();
    this.resized();
  }

  /** The theme's palette, in reverse video while the program asks for it. */
  private paint(): void {
    const palette = PALETTES[this.theme];
    this.term.options.theme = this.modes.reverseVideo ? reversed(palette) : palette;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stopBlink();
    clearTimeout(this.compactTimer);
    clearTimeout(this.typingHold);
    this.observer.disconnect();
    for (const l of this.listeners) l.dispose();
    this.modes.dispose();
    this.channel.close();
    this.term.dispose();
    this.host.remove();
    releaseMemorySoon();
    if (this.id !== null) {
      ptyKill(this.id).catch(() => {});
      forgetTerminal(this.id);
      this.id = null;
    }
  }

  /** The cursor blinks again, for BLINK_FOR_MS from now. */
  private blink(): void {
    if (this.disposed) return;
    clearTimeout(this.blinkEnd);
    if (!this.term.options.cursorBlink) this.term.options.cursorBlink = true;
    this.blinkEnd = setTimeout(() => this.stopBlink(), BLINK_FOR_MS);
  }

  private stopBlink(): void {
    clearTimeout(this.blinkEnd);
    this.blinkEnd = undefined;
    if (!this.disposed && this.term.options.cursorBlink) this.term.options.cursorBlink = false;
  }

  private fitNow(): boolean {
    if (this.host.clientWidth === 0 || this.host.clientHeight === 0) return false;
    try {
      this.fit.fit();
    } catch {
      return false;
    }
    return true;
  }

  private resized(): void {
    if (this.disposed || !this.fitNow()) return;
    if (this.id !== null) ptyResize(this.id, this.term.cols, this.term.rows).catch(() => {});
  }

  private output(chunk: Uint8Array): void {
    if (this.disposed) return;
    if (this.id !== null) lastOutputAt.set(this.id, Date.now());
    const now = performance.now();
    this.inflow = this.inflow * Math.exp((this.inflowAt - now) / 1000) + chunk.byteLength;
    this.inflowAt = now;
    if (this.awaitingStopEcho) this.cancelBeforeStopEcho(chunk);
    else this.unwritten.push(chunk);
    this.backlog += chunk.byteLength;
    if (this.backlog > BACKLOG_HIGH) this.channel.setBusy(true);
    if (!this.writing) this.writeNext();
  }

  /** Queues the chunk with a CAN before the echo of the stop key typed, which ends whatever sequence the driver's discard cut. */
  private cancelBeforeStopEcho(chunk: Uint8Array): void {
    const echo = stopEcho(chunk);
    if (echo.at < 0) {
      this.unwritten.push(chunk);
      return;
    }
    if (echo.whole) this.awaitingStopEcho = false;
    if (echo.at > 0) this.unwritten.push(chunk.subarray(0, echo.at));
    this.unwritten.push(Uint8Array.of(CAN), chunk.subarray(echo.at));
    this.backlog += 1;
  }

  /**
   * Hands the next piece to xterm; what is left follows in a task of its own.
   * While there is more to parse the rows are redrawn every FLOOD_FRAME_MS,
   * and at once when the terminal has caught up.
   */
  private writeNext(): void {
    if (this.disposed) return;
    if (this.unwritten.length === 0) {
      this.caughtUp();
      return;
    }
    this.writing = true;
    this.leaveOutUnseen();
    const typing = otherTyping(this.key);
    if (typing && this.inflow > TYPING_FLOOD) this.holdForTyping();
    const piece = this.takePiece(pieceBytes(this.speed, typing ? TYPING_SLICE_MS : SLICE_MS));
    if (this.unwritten.length > 0) this.endAtLine(piece);
    const size = piece.reduce((n, p) => n + p.byteLength, 0);
    const last = piece.pop()!;
    this.noteTail(piece, last);
    const start = performance.now();
    for (const part of piece) this.term.write(part);
    this.term.write(last, () => {
      const now = performance.now();
      this.speed = nextSpeed(this.speed, size, now - start);
      this.backlog -= size;
      this.unseenWait = Math.max(0, this.unseenWait - size);
      if (this.backlog <= BACKLOG_LOW && this.typingHold === undefined) this.channel.setBusy(false);
      if (this.unwritten.length === 0) {
        this.caughtUp();
        return;
      }
      // The page draws its frames only between tasks that leave it room: the
      // next piece waits for the frame when this terminal's rows were let go,
      // and while a person types into another terminal, whose echo is drawn
      // in that frame.
      let frame = typing;
      if (now - this.drawnAt >= FLOOD_FRAME_MS) {
        this.redraws.release();
        this.drawnAt = now;
        frame = true;
      }
      this.redraws.hold();
      if (frame) requestAnimationFrame(() => nextTask(() => this.writeNext()));
      else nextTask(() => this.writeNext());
    });
  }

  /** Holds this terminal's output back while a person types into another one, until TYPING_MS after their last key. */
  private holdForTyping(): void {
    this.channel.setBusy(true);
    if (this.typingHold !== undefined) return;
    const check = () => {
      this.typingHold = undefined;
      if (this.disposed) return;
      if (otherTyping(this.key)) {
        this.typingHold = setTimeout(check, typed.at + TYPING_MS - performance.now() + 10);
        return;
      }
      if (this.backlog <= BACKLOG_HIGH) this.channel.setBusy(false);
    };
    this.typingHold = setTimeout(check, typed.at + TYPING_MS - performance.now() + 10);
  }

  /**
   * Far behind, output that would only scroll away unseen is left out: what
   * waits holds more lines after it than the screen and scroll-back keep.
   */
  private leaveOutUnseen(): void {
    if (this.backlog < 2 * UNSEEN_MIN || this.unseenWait > 0) return;
    if (this.tail[0] !== 0x0d || this.tail[1] !== 0x0a || !canLeaveOut(this.term)) return;
    const run = unseenRun(this.unwritten, (this.term.options.scrollback ?? 0) + this.term.rows);
    if (!run) {
      // Looked at again after a while, not at every piece.
      this.unseenWait = BACKLOG_LOW;
      return;
    }
    this.takePiece(run.bytes);
    this.backlog -= run.bytes;
    if (run.styles) this.term.write(run.styles);
  }

  /** A piece cut short after its last line end, so that the next one starts a line; the rest goes back. */
  private endAtLine(piece: Uint8Array[]): void {
    const last = piece[piece.length - 1];
    const lf = last.lastIndexOf(0x0a);
    if (lf < 0 || lf === last.byteLength - 1) return;
    if (piece.length === 1 && lf < last.byteLength / 4) return; // not worth a piece much shorter
    piece[piece.length - 1] = last.subarray(0, lf + 1);
    this.unwritten.unshift(last.subarray(lf + 1));
  }

  private noteTail(parts: Uint8Array[], last: Uint8Array): void {
    const n = last.byteLength;
    const before = n >= 2 ? last[n - 2] : parts.length > 0 ? parts[parts.length - 1][parts[parts.length - 1].byteLength - 1] : this.tail[1];
    this.tail = [before, last[n - 1]];
  }

  /** All output is parsed: what was held is drawn, and the scroll-back is made smaller once output rests. */
  private caughtUp(): void {
    this.writing = false;
    this.redraws.release();
    if (!this.scrollback.available) return;
    clearTimeout(this.compactTimer);
    const step = (from: number) => {
      this.compactTimer = undefined;
      if (this.disposed || this.writing) return;
      const next = this.scrollback.compact(from, COMPACT_LINES);
      if (next !== null) this.compactTimer = setTimeout(() => step(next), 0);
    };
    this.compactTimer = setTimeout(() => step(0), COMPACT_AFTER_MS);
  }

  /** Takes up to `bytes` of the unwritten output, as the chunks' own arrays (parts of them, not copies). */
  private takePiece(bytes: number): Uint8Array[] {
    const parts: Uint8Array[] = [];
    let size = 0;
    while (this.unwritten.length > 0 && size < bytes) {
      const first = this.unwritten[0];
      const room = bytes - size;
      if (first.byteLength > room) {
        parts.push(first.subarray(0, room));
        this.unwritten[0] = first.subarray(room);
        size += room;
      } else {
        parts.push(first);
        this.unwritten.shift();
        size += first.byteLength;
      }
    }
    return parts;
  }

  private async fields(): Promise<SpawnFields> {
    const s = this.session;
    if (s.machineId === LOCAL_MACHINE) return localSpawn(s.cwd, this.ws.getState().settings.shell, s.command);
    const machine = this.ws.getState().machines.find((m) => m.id === s.machineId);
    if (!machine) throw "el equipo ya no existe";
    const remote = remoteOf(machine);
    const [os, opts] = await Promise.all([ensureConnected(remote), sshControlOpts()]);
    this.sayIfFolderGone(machine.name);
    return remoteSpawn(remote, os, opts, s.cwd, s.command);
  }

  /** A remote shell started in a folder that is gone only says so in English: the terminal says it first. */
  private sayIfFolderGone(machineName: string): void {
    const project = this.ws.getState().projects.find((p) => p.id === this.session.projectId);
    if (!project || !this.folderPresent || project.path !== this.session.cwd) return;
    void this.folderPresent(project).then((present) => {
      if (present === false && !this.disposed) this.term.write("\x1b[33m" + folderGoneText(this.session.cwd, machineName) + "\x1b[0m\r\n");
    });
  }

  private async start(): Promise<void> {
    let id: number;
    try {
      const fields = await this.fields();
      if (this.disposed) return;
      id = await ptySpawn({ ...fields, cols: this.term.cols, rows: this.term.rows, onData: this.channel });
    } catch (e) {
      if (!this.disposed) {
        const machine = this.ws.getState().machines.find((m) => m.id === this.session.machineId)?.name;
        const f = explainFailure(failureText(e), { machine });
        const lines = (t: string) => t.replace(/\r?\n/g, "\r\n");
        this.term.write("\r\n\x1b[31mNo se pudo iniciar el shell: " + lines(f.lead ?? f.detail ?? "") + "\x1b[0m\r\n");
        // What the system said, below, dim.
        if (f.lead && f.detail) this.term.write("\x1b[2m" + lines(f.detail) + "\x1b[0m\r\n");
      }
      return;
    }
    if (this.disposed) {
      if (!endedBeforeClaimed(id)) ptyKill(id).catch(() => {});
      return;
    }
    this.id = id;
    this.ws.getState().setPtyId(this.key, id);
    if (endedBeforeClaimed(id)) {
      // The program ended before this answer came: its end was told to no view yet.
      this.ended();
      this.ws.getState().markExited(id);
      return;
    }
    const early = this.early.join("");
    this.early = [];
    if (early) ptyWrite(id, early).catch(() => {});
  }
}
