// The note graph on a canvas: owns the canvas, the force simulation and the
// pointer; React only mounts it and hands it the notes.
import type { Simulation } from "d3-force";
import type { Note } from "../../../lib/commands";
import {
  buildGraph, graphPoint, labelShown, layout, nodeAt, STEPS, zoomAbout,
  type GraphEdge, type GraphNode, type View,
} from "./model";

interface Colours {
  global: string;
  project: string;
  agent: string;
  edge: string;
  hoverEdge: string;
  hoverLabel: string;
  label: string;
  font: string;
}

export class NoteGraph {
  readonly canvas: HTMLCanvasElement;
  private ctx: CanvasRenderingContext2D;
  private nodes: GraphNode[] = [];
  private edges: GraphEdge[] = [];
  private sim: Simulation<GraphNode, GraphEdge> | null = null;
  private steps = 0;
  private view: View = { x: 0, y: 0, k: 1 };
  private hovered: GraphNode | null = null;
  private width = 0;
  private height = 0;
  private frame = 0;
  private drawQueued = false;
  private gesture: { id: number; lastX: number; lastY: number; drag: boolean } | null = null;
  private resize: ResizeObserver;
  private off: (() => void)[] = [];
  /** Time spent in each drawing and in each simulation step of the last layout, for measuring. */
  readonly drawTimes: number[] = [];
  readonly stepTimes: number[] = [];

  constructor(private container: HTMLElement, private onOpen: (path: string) => void) {
    this.canvas = document.createElement("canvas");
    this.canvas.setAttribute("aria-label", "Grafo de notas");
    this.canvas.setAttribute("role", "img");
    this.canvas.className = "graph-canvas";
    container.prepend(this.canvas);
    this.ctx = this.canvas.getContext("2d")!;
    this.resize = new ResizeObserver(() => this.fit());
    this.resize.observe(container);
    this.listen("pointermove", (e) => this.onMove(e as PointerEvent));
    this.listen("pointerdown", (e) => this.onDown(e as PointerEvent));
    this.listen("pointerup", (e) => this.onUp(e as PointerEvent));
    this.listen("pointercancel", () => (this.gesture = null));
    this.listen("pointerleave", () => {
      if (!this.gesture && this.hovered) {
        this.hovered = null;
        this.queueDraw();
      }
    });
    this.listen("wheel", (e) => this.onWheel(e as WheelEvent), { passive: false });
    // The colours come from the theme's tokens: a still picture is redrawn when the theme changes.
    const app = container.closest(".app");
    if (app) {
      const theme = new MutationObserver(() => this.queueDraw());
      theme.observe(app, { attributes: true, attributeFilter: ["data-theme"] });
      this.off.push(() => theme.disconnect());
    }
    this.fit();
  }

  private listen(type: string, fn: (e: Event) => void, options?: AddEventListenerOptions) {
    this.canvas.addEventListener(type, fn, options);
    this.off.push(() => this.canvas.removeEventListener(type, fn, options));
  }

  /** Builds the graph afresh for the notes, with the view back at its start, and runs the layout. */
  setNotes(notes: readonly Note[]): void {
    this.stopSimulation();
    const g = buildGraph(notes);
    this.nodes = g.nodes;
    this.edges = g.edges;
    this.view = { x: 0, y: 0, k: 1 };
    this.hovered = null;
    this.sim = layout(this.nodes, this.edges);
    this.steps = 0;
    this.stepTimes.length = 0;
    this.draw();
    if (this.nodes.length) this.frame = requestAnimationFrame(this.step);
  }

  private step = () => {
    this.frame = 0;
    if (!this.sim) return;
    const started = performance.now();
    this.sim.tick();
    this.stepTimes.push(performance.now() - started);
    this.steps++;
    this.draw();
    if (this.steps < STEPS) this.frame = requestAnimationFrame(this.step);
    else this.stopSimulation();
  };

  private stopSimulation() {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.sim?.stop();
    this.sim = null;
  }

  /** Whether the layout is still running. */
  get running(): boolean {
    return this.sim !== null;
  }

  /** What the tests and benchmarks read: the view, the hovered node and the node positions on screen. */
  inspect() {
    const rect = this.canvas.getBoundingClientRect();
    const cx = rect.left + this.width / 2 + this.view.x;
    const cy = rect.top + this.height / 2 + this.view.y;
    return {
      view: { ...this.view },
      hovered: this.hovered?.id ?? null,
      running: this.running,
      nodes: this.nodes.map((n) => ({ id: n.id, r: n.r, x: cx + (n.x ?? 0) * this.view.k, y: cy + (n.y ?? 0) * this.view.k })),
      edges: this.edges.length,
    };
  }

  destroy(): void {
    this.stopSimulation();
    this.resize.disconnect();
    for (const off of this.off) off();
    this.canvas.remove();
  }

  private fit() {
    const rect = this.container.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    this.width = rect.width;
    this.height = rect.height;
    this.canvas.style.width = rect.width + "px";
    this.canvas.style.height = rect.height + "px";
    this.canvas.width = Math.max(1, Math.round(rect.width * dpr));
    this.canvas.height = Math.max(1, Math.round(rect.height * dpr));
    this.draw();
  }

  private pointer(e: { clientX: number; clientY: number }): [number, number] {
    const rect = this.canvas.getBoundingClientRect();
    return [e.clientX - rect.left - rect.width / 2, e.clientY - rect.top - rect.height / 2];
  }

  private under(e: { clientX: number; clientY: number }): GraphNode | null {
    const [px, py] = this.pointer(e);
    const [gx, gy] = graphPoint(px, py, this.view);
    return nodeAt(this.nodes, gx, gy);
  }

  private onMove(e: PointerEvent) {
    if (this.gesture && this.gesture.id === e.pointerId) {
      const dx = e.clientX - this.gesture.lastX;
      const dy = e.clientY - this.gesture.lastY;
      this.gesture.lastX = e.clientX;
      this.gesture.lastY = e.clientY;
      if (Math.abs(dx) + Math.abs(dy) > 3) this.gesture.drag = true;
      this.view = { ...this.view, x: this.view.x + dx, y: this.view.y + dy };
      this.queueDraw();
      return;
    }
    if (e.buttons !== 0) return;
    const node = this.under(e);
    this.canvas.style.cursor = node ? "pointer" : "grab";
    if (node !== this.hovered) {
      this.hovered = node;
      this.queueDraw();
    }
  }

  private onDown(e: PointerEvent) {
    if (e.button !== 0) return;
    this.canvas.setPointerCapture?.(e.pointerId);
    this.gesture = { id: e.pointerId, lastX: e.clientX, lastY: e.clientY, drag: false };
  }

  private onUp(e: PointerEvent) {
    const g = this.gesture;
    if (!g || g.id !== e.pointerId) return;
    this.gesture = null;
    this.canvas.releasePointerCapture?.(e.pointerId);
    if (g.drag) return;
    const node = this.under(e);
    if (node) this.onOpen(node.id);
  }

  private onWheel(e: WheelEvent) {
    e.preventDefault();
    const [px, py] = this.pointer(e);
    this.view = zoomAbout(this.view, px, py, e.deltaY);
    this.queueDraw();
  }

  private queueDraw() {
    if (this.drawQueued) return;
    this.drawQueued = true;
    requestAnimationFrame(() => {
      this.drawQueued = false;
      this.draw();
    });
  }

  private colours(): Colours {
    const style = getComputedStyle(this.container);
    const v = (name: string) => style.getPropertyValue(name).trim() || "#888";
    return {
      global: v("--accent"),
      project: v("--green"),
      agent: v("--orange"),
      edge: v("--line-strong"),
      hoverEdge: v("--accent"),
      hoverLabel: v("--ink"),
      label: v("--ink-2"),
      font: style.fontFamily || "sans-serif",
    };
  }

  /** Draws the whole picture once. */
  draw(): void {
    const started = performance.now();
    const { ctx, view, hovered } = this;
    const dpr = window.devicePixelRatio || 1;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (!this.nodes.length) return;
    const c = this.colours();
    const cx = this.width / 2 + view.x;
    const cy = this.height / 2 + view.y;
    ctx.setTransform(dpr * view.k, 0, 0, dpr * view.k, dpr * cx, dpr * cy);
    // The visible part of the graph, with room for the largest circle.
    const margin = 16;
    const left = (-cx - margin) / view.k;
    const top = (-cy - margin) / view.k;
    const right = (this.width - cx + margin) / view.k;
    const bottom = (this.height - cy + margin) / view.k;
    const visible = (n: GraphNode) => n.x! >= left && n.x! <= right && n.y! >= top && n.y! <= bottom;

    ctx.lineWidth = 1 / view.k;
    // An edge whose two ends lie beyond the same side of the view cannot cross it.
    const outside = (e: GraphEdge) => {
      const a = e.source;
      const b = e.target;
      return (a.x! < left && b.x! < left) || (a.x! > right && b.x! > right) || (a.y! < top && b.y! < top) || (a.y! > bottom && b.y! > bottom);
    };
    const edgePath = (keep: (e: GraphEdge) => boolean) => {
      ctx.beginPath();
      for (const e of this.edges) {
        if (!keep(e) || outside(e)) continue;
        ctx.moveTo(e.source.x!, e.source.y!);
        ctx.lineTo(e.target.x!, e.target.y!);
      }
      ctx.stroke();
    };
    const touches = (e: GraphEdge) => e.source === hovered || e.target === hovered;
    ctx.strokeStyle = c.edge;
    if (hovered) {
      ctx.globalAlpha = 0.25;
      edgePath((e) => !touches(e));
      ctx.globalAlpha = 1;
      ctx.strokeStyle = c.hoverEdge;
      edgePath(touches);
    } else {
      edgePath(() => true);
    }

    const lit = (n: GraphNode) => !hovered || n === hovered || hovered.neighbours.has(n.index);
    for (const kind of ["global", "project", "agent"] as const) {
      ctx.fillStyle = c[kind];
      for (const faded of hovered ? [true, false] : [false]) {
        ctx.globalAlpha = faded ? 0.3 : 1;
        ctx.beginPath();
        for (const n of this.nodes) {
          if (n.kind !== kind || lit(n) === faded || !visible(n)) continue;
          ctx.moveTo(n.x! + n.r, n.y!);
          ctx.arc(n.x!, n.y!, n.r, 0, Math.PI * 2);
        }
        ctx.fill();
      }
    }
    ctx.globalAlpha = 1;

    // Labels in screen pixels: 12-pixel type, baseline 13 pixels below the circle.
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.font = `12px ${c.font}`;
    ctx.textAlign = "center";
    ctx.textBaseline = "alphabetic";
    ctx.fillStyle = c.label;
    for (const n of this.nodes) {
      if (!labelShown(n, hovered, view.k) || !visible(n)) continue;
      ctx.globalAlpha = lit(n) ? 1 : 0.3;
      ctx.fillStyle = n === hovered ? c.hoverLabel : c.label;
      ctx.fillText(n.title, cx + n.x! * view.k, cy + (n.y! + n.r) * view.k + 13);
    }
    ctx.globalAlpha = 1;
    this.drawTimes.push(performance.now() - started);
    if (this.drawTimes.length > 2000) this.drawTimes.splice(0, 1000);
  }
}
