import { describe, expect, it } from "vitest";
import type { Remote, RemoteOs, RunOutput } from "../../lib/commands";
import type { Machine, Project } from "../../state/records";
import { createFolderPresence, folderCheckScript, readFolderCheck } from "./presence";

const run = (stdout: string): RunOutput => ({ stdout, stderr: "", code: 0, truncated: false, timedOut: false });

describe("folder check script", () => {
  it.each<[RemoteOs, string, string]>([
    ["posix", "/srv/it's", `[ -d '/srv/it'\\''s' ]`],
    ["posix", "~", `[ -d "$HOME" ]`],
    ["posix", "~/code/a b", `[ -d "$HOME"/'code/a b' ]`],
    ["windows", "C:/Users/o’brien", `(Velto-Path 'C:/Users/o’’brien') -PathType Container`],
  ])("%s %s", (os, path, part) => expect(folderCheckScript(os, path)).toContain(part));

  it("reads what the script printed, and nothing from another output", () => {
    const [present, missing] = ["/", "/nonexistent-folder"].map((p) => /echo (\S+); else echo (\S+);/.exec(folderCheckScript("posix", p))!);
    expect(readFolderCheck(run("banner\n" + present[1] + "\n"))).toBe(true);
    expect(readFolderCheck(run(missing[2] + "\n"))).toBe(false);
    expect(readFolderCheck(run(""))).toBeNull();
  });
});

describe("folder presence", () => {
  const local: Project = { id: "p1", name: "app", path: "/work/app", machineId: "local", color: "#000" };
  const far: Project = { id: "p2", name: "srv", path: "/srv/x", machineId: "m1", color: "#000" };
  const machines: Machine[] = [{ id: "m1", name: "Pi", target: "pi", port: 2222 }];

  it("marks a gone folder and clears the mark when it is back; a remote is looked at only once connected", async () => {
    const calls: { cwd: string; remote?: Remote | null }[] = [];
    const folders = new Set<string>();
    let connected: RemoteOs | undefined;
    const presence = createFolderPresence({
      exec: async (a) => {
        calls.push({ cwd: a.cwd, remote: a.remote });
        const path = /\[ -d '([^']*)' \]/.exec(a.script)![1];
        return run(folders.has(path) ? "__VELTO_FOLDER_PRESENT__\n" : "__VELTO_FOLDER_MISSING__\n");
      },
      cachedOs: () => connected,
      machines: () => machines,
    });
    expect(await presence.check(local)).toBe(false);
    expect(presence.store.getState().gone).toEqual({ p1: true });
    folders.add("/work/app");
    expect(await presence.check(local)).toBe(true);
    expect(presence.store.getState().gone).toEqual({});

    // Not connected yet: no look (a look never connects), nothing marked.
    expect(await presence.check(far)).toBeNull();
    expect(calls.length).toBe(2);
    connected = "posix";
    expect(await presence.check(far)).toBe(false);
    expect(calls[2]).toEqual({ cwd: "~", remote: { target: "pi", port: 2222 } });
    expect(presence.store.getState().gone).toEqual({ p2: true });
    presence.keepOnly([local]);
    expect(presence.store.getState().gone).toEqual({});
  });
});
