// Holding a terminal's redraws back while output floods in.
//
// xterm.js redraws its rows at the next display frame after every piece it
// parses. Each such frame costs the same whatever was parsed before it (the
// rows built anew, their style, layout and paint, the window's copy to the
// screen), so a flood drawn at every display frame spends most of its time
// drawing text that scrolls away at once. While a terminal is behind, its
// widget holds the rows to redraw and lets them go once a frame's time has
// passed: fewer, larger frames. The same holds for its scroll bar, which
// xterm.js brings up to date at every line that scrolls (its size and place,
// and a timer to fade it): a flood of short lines spent most of its time
// there. xterm.js has no public call for this; its render service and its
// viewport are reached by name, and where one is not found (another
// version) it is not held and draws as before.
import type { Terminal } from "@xterm/xterm";

type RefreshRows = (start: number, end: number, redrawOnly?: boolean) => void;

interface RenderService {
  refreshRows: RefreshRows;
}

interface Viewport {
  _sync: (ydisp?: number) => void;
}

export class Redraws {
  private readonly refresh: RefreshRows | null;
  private holding = false;
  // The rows asked for while held, and whether every ask was a redraw only.
  private held: { start: number; end: number; redrawOnly: boolean } | null = null;
  private readonly sync: (() => void) | null = null;
  private syncHeld = false;
  /** Redraws let go since the widget was made (for the tests). */
  drawn = 0;

  constructor(term: Terminal) {
    const core = (term as unknown as { _core?: { _renderService?: RenderService; _viewport?: Viewport } })._core;
    const viewport = core?._viewport;
    if (viewport && typeof viewport._sync === "function") {
      const sync = viewport._sync.bind(viewport);
      this.sync = () => sync();
      viewport._sync = (ydisp) => {
        if (this.holding) this.syncHeld = true;
        else sync(ydisp);
      };
    }
    const service = core?._renderService;
    if (!service || typeof service.refreshRows !== "function") {
      this.refresh = null;
      return;
    }
    const refresh = service.refreshRows.bind(service);
    this.refresh = refresh;
    service.refreshRows = (start, end, redrawOnly = false) => {
      if (!this.holding) {
        this.drawn++;
        refresh(start, end, redrawOnly);
        return;
      }
      const h = this.held;
      this.held = h
        ? { start: Math.min(h.start, start), end: Math.max(h.end, end), redrawOnly: h.redrawOnly && redrawOnly }
        : { start, end, redrawOnly };
    };
  }

  /** Whether redraws can be held in this widget. */
  get available(): boolean {
    return this.refresh !== null && this.sync !== null;
  }

  /** From now on the rows to redraw wait for `release`. */
  hold(): void {
    this.holding = this.refresh !== null || this.sync !== null;
  }

  /** Redraws what was held, at the next display frame, and stops holding. */
  release(): void {
    this.holding = false;
    if (this.syncHeld && this.sync) {
      this.syncHeld = false;
      this.sync();
    }
    const h = this.held;
    this.held = null;
    if (h && this.refresh) {
      this.drawn++;
      this.refresh(h.start, h.end, h.redrawOnly);
    }
  }
}
