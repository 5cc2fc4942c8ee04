// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { Markdown, markdownBlocks, markdownPieces, openableUrl, PieceScan } from "./Markdown";
import { FIRST_CHARS } from "./LongText";

vi.mock("../lib/shell", () => ({ openUrl: vi.fn(() => Promise.resolve()) }));

function render(text: string): HTMLElement {
  const host = document.createElement("div");
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  act(() => createRoot(host).render(<Markdown text={text} />));
  return host;
}

describe("markdown of untrusted text", () => {
  it.each<[string, string | null]>([
    ["https://example.com/a", "https://example.com/a"],
    ["HTTP://example.com", "HTTP://example.com"],
    ["mailto:ana@example.com", "mailto:ana@example.com"],
    ["javascript:alert(1)", null],
    [" JavaScript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["data:text/html,x", null],
    ["./relative", null],
  ])("opens %s as %s", (url, expected) => {
    expect(openableUrl(url)).toBe(expected);
  });

  it("shows raw HTML as text and turns links and images into opener links", () => {
    const host = render('<img src=x onerror="alert(1)"> <b>b</b>\n\n[x](javascript:alert(1)) [y](https://e.com) ![pic](http://127.0.0.1:9/p.png)');
    expect(host.querySelector("img, b, script")).toBeNull();
    expect(host.textContent).toContain('<img src=x onerror="alert(1)">');
    expect(host.querySelector('a[href^="javascript"]')).toBeNull();
    expect(host.querySelector(".md-link-off")?.textContent).toBe("x");
    expect([...host.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual(["https://e.com", "http://127.0.0.1:9/p.png"]);
  });

  it("shows fenced and multi-line code as code blocks, short spans inline", () => {
    const host = render("`a` and\n\n```py\nprint(1)\n```\n\n```\none\n```");
    expect(host.querySelectorAll(".code-block").length).toBe(2);
    expect(host.querySelector('.code-block[data-code-name="py"]')).not.toBeNull();
    expect(host.querySelector("p code")?.textContent).toBe("a");
  });

  it("splits a text at blank lines outside fences, keeping indented continuations", () => {
    expect(markdownBlocks("a\n\nb\n```\nx\n\ny\n```\n\nc")).toEqual(["a\n", "b\n```\nx\n\ny\n```\n", "c"]);
    expect(markdownBlocks("- uno\n\n    code of the item\n\nfin")).toEqual(["- uno\n\n    code of the item\n", "fin"]);
    expect(render("uno\n\ndos").querySelectorAll("p").length).toBe(2);
  });

  it.each<[string, string, number, (pieces: string[]) => void]>([
    ["short blocks are drawn together", "a\n\nb\n\n" + "c".repeat(50) + "\n", 55, (p) => expect(p).toEqual(["a\n\nb\n", "c".repeat(50) + "\n"])],
    [
      "a long block is cut at line ends",
      Array.from({ length: 30 }, (_, i) => `line ${i}`).join("\n"),
      50,
      (p) => {
        expect(p.length).toBeGreaterThan(4);
        expect(p.every((x) => x.length <= 50 && (x.endsWith("\n") || x === p.at(-1)))).toBe(true);
        expect(p.join("")).toBe(Array.from({ length: 30 }, (_, i) => `line ${i}`).join("\n"));
      },
    ],
    [
      "a long fence is closed and opened again at each cut",
      "```ts\n" + Array.from({ length: 40 }, (_, i) => `const v${i} = ${i};`).join("\n") + "\n```\n",
      120,
      (p) => {
        expect(p.length).toBeGreaterThan(3);
        expect(p.every((x) => x.startsWith("```ts\n") && x.endsWith("```\n"))).toBe(true);
        const code = p.flatMap((x) => x.split("\n").slice(1, -2));
        expect(code).toEqual(Array.from({ length: 40 }, (_, i) => `const v${i} = ${i};`));
      },
    ],
    [
      "a long table starts each piece with its header again",
      "| a | b |\n|---|---|\n" + Array.from({ length: 40 }, (_, i) => `| ${i} | ${i * 2} |`).join("\n") + "\n",
      80,
      (p) => {
        expect(p.length).toBeGreaterThan(3);
        expect(p.every((x) => x.startsWith("| a | b |\n|---|---|\n"))).toBe(true);
        expect(p.flatMap((x) => x.split("\n").slice(2, -1))).toEqual(Array.from({ length: 40 }, (_, i) => `| ${i} | ${i * 2} |`));
      },
    ],
    [
      "a line longer than a piece is cut after a space, no word split",
      "palabras " + "unas cuantas palabras más ".repeat(12),
      50,
      (p) => {
        expect(p.length).toBeGreaterThan(4);
        expect(p.join("")).toBe("palabras " + "unas cuantas palabras más ".repeat(12));
        expect(p.every((x) => x.length <= 50 && x.endsWith(" "))).toBe(true);
      },
    ],
    [
      "a line longer than a piece is cut between characters",
      "😀".repeat(40),
      15,
      (p) => {
        expect(p.join("")).toBe("😀".repeat(40));
        expect(p.every((x) => x.length <= 15 && !/[\ud800-\udbff]$/.test(x))).toBe(true);
      },
    ],
  ])("pieces: %s", (_name, text, size, check) => check(markdownPieces(text, size, size)));

  it("finds the same pieces a stretch at a time, and for a text that grows from where the last piece began", () => {
    const text = Array.from({ length: 60 }, (_, i) =>
      i % 7 === 3 ? "```ts\n" + "const x = 1;\n\n".repeat(12) + "```\n" : i % 5 === 0 ? "| a |\n|---|\n" + "| fila |\n".repeat(30) : `Párrafo ${i}: ` + "texto ".repeat(i % 9 * 8),
    ).join("\n\n");
    const whole = markdownPieces(text, 200, 120);
    const stepped = new PieceScan(text, 200, 120);
    while (!stepped.step(37));
    expect(stepped.pieces).toEqual(whole);
    // Grown at any point: in a fence, in a table, in the middle of a line, at a block's end.
    for (const cut of [10, 400, text.indexOf("const x") + 5, text.indexOf("| fila |") + 3, text.length - 1]) {
      const earlier = new PieceScan(text.slice(0, cut), 200, 120);
      earlier.step(Infinity);
      const grown = PieceScan.extending(earlier, text);
      grown.step(Infinity);
      expect(grown.pieces).toEqual(whole);
    }
  });

  it("draws a long text whole where nothing tells what is in sight, a step per task", () => {
    vi.useFakeTimers();
    try {
      const paragraphs = Array.from({ length: 400 }, (_, i) => `Párrafo ${i}: ` + "texto ".repeat(40));
      const host = render(paragraphs.join("\n\n"));
      const first = host.querySelectorAll("p").length;
      expect(first).toBeGreaterThan(0);
      expect(first * paragraphs[0].length).toBeLessThanOrEqual(FIRST_CHARS + 2 * paragraphs[0].length);
      for (let i = 0; i < 100 && vi.getTimerCount() > 0; i++) act(() => vi.runOnlyPendingTimers());
      const shown = [...host.querySelectorAll("p")].map((p) => p.textContent);
      expect(shown).toEqual(paragraphs.map((t) => t.trim()));
    } finally {
      vi.useRealTimers();
    }
  });
});
