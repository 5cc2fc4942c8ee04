import { describe, expect, it } from "vitest";
import { machineTip, portDigits, readPort, targetProblem, PORT_RANGE, TARGET_DASH, TARGET_SPACE } from "./machine";

describe("add-machine form", () => {
  it.each([
    ["ana@servidor", null],
    ["pi", null],
    ["ana@[::1]", null],
    ["-oProxyCommand=touch x", TARGET_DASH],
    ["ana host", TARGET_SPACE],
    ["ana\thost", TARGET_SPACE],
    ["ana\u00a0host", TARGET_SPACE],
    ["ana\u0000host", TARGET_SPACE],
    ["ana\u001bhost", TARGET_SPACE],
    ["ana\u2028host", TARGET_SPACE],
  ])("target %j", (target, problem) => expect(targetProblem(target)).toBe(problem));

  it.each([
    ["", {}],
    ["22", { port: 22 }],
    ["65535", { port: 65535 }],
    ["0", { problem: PORT_RANGE }],
    ["65536", { problem: PORT_RANGE }],
    ["99999999999999999999", { problem: PORT_RANGE }],
  ])("port %j", (field, out) => expect(readPort(field)).toEqual(out));

  it("keeps only digits in the port field", () => expect(portDigits("2a2-2 2")).toBe("2222"));

  it.each([
    [{ target: "pi", port: 2222 }, "ssh pi -p 2222"],
    [{ target: "pi" }, "ssh pi"],
    [{ target: "pi", port: 0 }, "ssh pi"],
  ])("tooltip of %j", (m, tip) => expect(machineTip(m)).toBe(tip));
});
