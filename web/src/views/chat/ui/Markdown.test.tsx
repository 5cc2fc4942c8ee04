// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { Markdown, markdownBlocks, openableUrl } from "./Markdown";

vi.mock("../../../lib/shell", () => ({ openUrl: vi.fn(() => Promise.resolve()) }));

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
});
