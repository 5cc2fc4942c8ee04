// Modes and reports of the VT family that xterm.js leaves out, added through
// its parser's hooks so that full-screen programs find what xterm and VTE give
// them:
// - column switching (DECCOLM, CSI ? 3 h/l), allowed only once a program asks
//   for it (CSI ? 40 h), as in both: the screen is cleared, the scrolling
//   margins go back to the whole screen and the cursor goes home. The width
//   itself stays the pane's.
// - whole-screen reverse video (DECSCNM, CSI ? 5 h/l), which is also how
//   programs flash a visual bell: the default colours trade places.
// - the cursor position reports (CSI 6 n, CSI ? 6 n) count rows from the top
//   margin in origin mode.
// - mode reports (DECRQM) for these three modes; a full reset (RIS) ends them.
import type { IDisposable, Terminal } from "@xterm/xterm";

const DECCOLM = 3;
const DECSCNM = 5;
const ALLOW_COLUMNS = 40;

// The widget's own parts that a sequence reaches (xterm.js 6): its active
// buffer and the handlers of erase and margins, called as the sequences would.
interface Params {
  params: Int32Array;
  length: number;
}
interface Inner {
  _core: {
    _bufferService: { buffer: { x: number; y: number; scrollTop: number } };
    _inputHandler: { eraseInDisplay(p: Params): boolean; setScrollRegion(p: Params): boolean };
  };
}
const params = (...values: number[]): Params => ({ params: Int32Array.from(values), length: values.length });

type SeqParams = (number | number[])[];
const first = (p: SeqParams): number | undefined => (typeof p[0] === "number" ? p[0] : undefined);

export class TerminalModes implements IDisposable {
  private allowColumns = false;
  private columns132 = false;
  private reverse = false;
  private readonly hooks: IDisposable[];

  /** `onReverse` is told each time whole-screen reverse video goes on or off. */
  constructor(
    private readonly term: Terminal,
    private readonly onReverse: (on: boolean) => void,
  ) {
    const p = term.parser;
    // Each hook returns false where the widget's own handler is still to run.
    this.hooks = [
      p.registerCsiHandler({ prefix: "?", final: "h" }, (ps) => this.setModes(ps, true)),
      p.registerCsiHandler({ prefix: "?", final: "l" }, (ps) => this.setModes(ps, false)),
      p.registerCsiHandler({ final: "n" }, (ps) => this.cursorReport(ps, "")),
      p.registerCsiHandler({ prefix: "?", final: "n" }, (ps) => this.cursorReport(ps, "?")),
      p.registerCsiHandler({ prefix: "?", intermediates: "$", final: "p" }, (ps) => this.modeReport(ps)),
      p.registerEscHandler({ final: "c" }, () => this.fullReset()),
    ];
  }

  get reverseVideo(): boolean {
    return this.reverse;
  }

  dispose(): void {
    for (const h of this.hooks) h.dispose();
  }

  private get inner(): Inner["_core"] {
    return (this.term as unknown as Inner)._core;
  }

  private setModes(ps: SeqParams, on: boolean): boolean {
    for (const mode of ps) {
      if (mode === ALLOW_COLUMNS) this.allowColumns = on;
      else if (mode === DECCOLM && this.allowColumns) this.switchColumns(on);
      else if (mode === DECSCNM) this.setReverse(on);
    }
    return false;
  }

  private switchColumns(on: boolean): void {
    this.columns132 = on;
    const h = this.inner._inputHandler;
    h.eraseInDisplay(params(2));
    // No margins given: the whole screen, the cursor home.
    h.setScrollRegion(params());
  }

  private setReverse(on: boolean): void {
    if (this.reverse === on) return;
    this.reverse = on;
    this.onReverse(on);
  }

  private cursorReport(ps: SeqParams, prefix: string): boolean {
    if (first(ps) !== 6 || !this.term.modes.originMode) return false;
    const b = this.inner._bufferService.buffer;
    this.term.input(`\x1b[${prefix}${b.y - b.scrollTop + 1};${b.x + 1}R`, false);
    return true;
  }

  private modeReport(ps: SeqParams): boolean {
    const mode = first(ps);
    const value =
      mode === DECCOLM ? this.columns132 : mode === DECSCNM ? this.reverse : mode === ALLOW_COLUMNS ? this.allowColumns : null;
    if (value === null) return false;
    this.term.input(`\x1b[?${mode};${value ? 1 : 2}$y`, false);
    return true;
  }

  private fullReset(): boolean {
    this.allowColumns = false;
    this.columns132 = false;
    this.setReverse(false);
    return false;
  }
}
