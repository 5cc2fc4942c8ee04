import { describe, expect, it } from "vitest";
import { childFolder, folderName, parentFolder } from "./folders";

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
