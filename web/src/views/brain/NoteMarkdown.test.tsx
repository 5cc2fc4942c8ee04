// @vitest-environment jsdom
// A note is parsed once per piece: renders of the tab that do not change its
// text (a search keystroke, a refresh of the listing) parse nothing again.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { NoteMarkdown, notePieces, PIECE_BYTES } from "./NoteMarkdown";

const parsed = vi.hoisted(() => ({ count: 0 }));
vi.mock("../../lib/shell", () => ({ openUrl: vi.fn(() => Promise.resolve()) }));
vi.mock("react-markdown", async (real) => {
  const mod = (await real()) as { default: (props: object) => unknown };
  return { ...mod, default: (props: object) => ((parsed.count += 1), mod.default(props)) };
});

const block = (i: number) => `## Parte ${i}\n\n${"palabra ".repeat(60)}[[Nota ${i}]]\n`;
const body = Array.from({ length: 12 }, (_, i) => block(i)).join("\n");

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  vi.useRealTimers();
});

describe("a long note", () => {
  it("is cut into pieces of whole blocks that give the body back", () => {
    const pieces = notePieces(body);
    expect(pieces.join("\n")).toBe(body);
    expect(pieces.length).toBeGreaterThan(1);
    for (const p of pieces.slice(0, -1)) expect(p.length).toBeGreaterThanOrEqual(PIECE_BYTES);
    expect(notePieces("uno\n\n```\na\n\nb\n```\n")).toEqual(["uno\n\n```\na\n\nb\n```\n"]);
  });

  it("draws a piece per task and parses nothing again on renders that keep its text", () => {
    vi.useFakeTimers();
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement("div");
    root = createRoot(host);
    const draw = (text: string, unresolved: string[], onLink: (t: string) => void) =>
      act(() => root!.render(createElement(NoteMarkdown, { body: text, unresolved, onLink })));
    const pieces = notePieces(body).length;
    // Each drawn piece schedules the next: one task at a time.
    const drain = () => {
      for (let i = 0; i < pieces + 2; i++) act(() => vi.runOnlyPendingTimers());
    };
    parsed.count = 0;
    draw(body, [], () => {});
    expect(parsed.count).toBe(1);
    drain();
    expect(parsed.count).toBe(pieces);
    expect(host.querySelectorAll(".wiki-link").length).toBe(12);

    // A new callback and a new list of missing links: the buttons follow, nothing is parsed.
    const clicks: string[] = [];
    draw(body, ["Nota 3"], (t) => clicks.push(t));
    drain();
    expect(parsed.count).toBe(pieces);
    expect([...host.querySelectorAll(".wiki-link.missing")].map((b) => b.textContent)).toEqual(["Nota 3"]);
    act(() => (host.querySelector(".wiki-link") as HTMLButtonElement).click());
    expect(clicks).toEqual(["Nota 0"]);

    // A change at the end parses only the last piece again.
    draw(body + "\nfin\n", ["Nota 3"], () => {});
    drain();
    expect(parsed.count).toBe(pieces + 1);
  });
});
