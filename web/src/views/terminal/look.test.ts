import { describe, expect, it } from "vitest";
import { isWebLink } from "./look";

describe("links in terminal output", () => {
  it.each([
    ["https://example.com/a?b=c", true],
    ["http://127.0.0.1:8080/", true],
    ["HTTPS://EXAMPLE.COM", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["velto://localhost/", false],
    ["mailto:ana@example.com", false],
    ["not a url", false],
  ])("%s opens: %s", (uri, opens) => expect(isWebLink(uri)).toBe(opens));
});
