// @vitest-environment jsdom
// A note is parsed once per piece: renders of the tab that do not change its
// text (a search keystroke, a refresh of the listing) parse nothing again.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { NoteMarkdown } from "./NoteMarkdown";
import { markdownPieces, pieceSizes } from "../../ui/Markdown";

const parsed = vi.hoisted(() => ({ count: 0 }));
vi.mock("../../lib/shell", () => ({ openUrl: vi.fn(() => Promise.resolve()) }));
vi.mock("react-markdown", async (real) => {
  const mod = (await real()) as { default: (props: object) => unknown };
  return { ...mod, default: (props: object) => ((parsed.count += 1), mod.default(props)) };
});

const block = (i: number) => `## Parte ${i}\n\n${"palabra ".repeat(60)}[[Nota ${i}]]\n`;
const body = Array.from({ length: 40 }, (_, i) => block(i)).join("\n");

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  vi.useRealTimers();
});

describe("a long note", () => {
  it("draws in steps and parses nothing again on renders that keep its text", () => {
    vi.useFakeTimers();
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement("div");
    root = createRoot(host);
    const draw = (text: string, unresolved: string[], onLink: (t: string) => void) =>
      act(() => root!.render(createElement(NoteMarkdown, { body: text, unresolved, onLink })));
    const pieces = markdownPieces(body, ...pieceSizes(body.length)).length;
    // Each step schedules the next: one task at a time.
    const drain = () => {
      for (let i = 0; i < pieces + 2; i++) act(() => vi.runOnlyPendingTimers());
    };
    parsed.count = 0;
    draw(body, [], () => {});
    expect(parsed.count).toBeLessThan(pieces);
    drain();
    expect(parsed.count).toBe(pieces);
    expect(host.querySelectorAll(".wiki-link").length).toBe(40);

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
