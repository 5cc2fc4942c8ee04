import { describe, expect, it } from "vitest";
import { fontSteps, isWebLink } from "./look";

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

describe("the font size stepper", () => {
  it.each([
    [13, { smaller: true, larger: true }],
    [10, { smaller: false, larger: true }],
    [22, { smaller: true, larger: false }],
    [8, { smaller: false, larger: true }],
    [30, { smaller: true, larger: false }],
  ])("font size %i: %j", (size, steps) => expect(fontSteps(size)).toEqual(steps));
});
