import { describe, expect, it } from "vitest";
import { placeUnder } from "./ColorPicker";
import { childFolder, folderName, machineTip, parentFolder, portDigits, readPort, targetProblem, PORT_RANGE, TARGET_DASH, TARGET_SPACE } from "./rules";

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

describe("folder picker paths", () => {
  it.each([
    ["/srv/www", "/srv"],
    ["/srv", "/"],
    ["/srv/www/", "/srv"],
    ["/", null],
    ["C:/Users", "C:/"],
    ["C:/Users/ana", "C:/Users"],
    ["C:/", null],
    ["C:", null],
  ])("parent of %j", (path, parent) => expect(parentFolder(path)).toBe(parent));

  it.each([
    ["/home/ana", "code", "/home/ana/code"],
    ["/", "srv", "/srv"],
    ["C:/", "Users", "C:/Users"],
  ])("child of %j", (path, name, child) => expect(childFolder(path, name)).toBe(child));

  it.each([["/home/ana/web", "web"], ["/", "/"], ["C:/", "C:"]])("name of %j", (p, n) => expect(folderName(p)).toBe(n));
});

describe("colour picker place", () => {
  it.each([
    [{ bottom: 100, left: 30 }, 800, { top: 106, left: 30 }],
    [{ bottom: 700, left: 30 }, 800, { top: 670, left: 30 }],
  ])("under %j in a window %d high", (rect, height, place) => {
    expect(placeUnder(rect, height)).toEqual(place);
  });
});
