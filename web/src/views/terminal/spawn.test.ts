import { describe, expect, it } from "vitest";
import { localSpawn, posixRemoteLine, remoteSpawn, windowsScript } from "./spawn";

const decode = (b64: string) => new TextDecoder("utf-16le").decode(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
const CONTROL = ["-o", "ControlMaster=auto", "-o", "ControlPath=/tmp/velto-ssh-0/%C"];

describe("terminal spawn arguments", () => {
  it("runs a login shell in the folder on this computer", () => {
    expect(localSpawn("/Users/dev/app", "", undefined)).toEqual({ cwd: "/Users/dev/app", shell: "" });
    expect(localSpawn("/srv", "/bin/zsh", "codex login")).toEqual({ cwd: "/srv", shell: "/bin/zsh", command: "codex login" });
  });

  it.each([
    ["~/src/it's", "cd ~/'src/it'\\''s' && exec $SHELL -l"],
    ["~", "exec $SHELL -l"],
    ["", "exec $SHELL -l"],
    ["/srv/my app", "cd '/srv/my app' && exec $SHELL -l"],
    ["~/", "cd ~/'' && exec $SHELL -l"],
    ["/tmp/$(touch x)", "cd '/tmp/$(touch x)' && exec $SHELL -l"],
  ])("posix folder %j", (folder, line) => expect(posixRemoteLine(folder)).toBe(line));

  it("gives ssh the control options, -t, the port, the target and the remote line", () => {
    expect(remoteSpawn({ target: "pi", port: 2222 }, "posix", CONTROL, "~/src/it's", undefined)).toEqual({
      shell: "ssh",
      args: [...CONTROL, "-t", "-p", "2222", "pi", "cd ~/'src/it'\\''s' && exec $SHELL -l"],
    });
    // A port of 0 counts as none; the first command goes to the core.
    expect(remoteSpawn({ target: "ana@h", port: 0 }, "posix", [], "~", "ls")).toEqual({
      shell: "ssh",
      args: ["-t", "ana@h", "exec $SHELL -l"],
      command: "ls",
    });
  });

  it("puts the folder and the first command into an encoded script on Windows", () => {
    const spawn = remoteSpawn({ target: "win", port: 22 }, "windows", CONTROL, "C:/work", "codex login");
    expect(spawn.command).toBeUndefined();
    expect(spawn.args!.slice(0, -1)).toEqual([...CONTROL, "-t", "-p", "22", "win"]);
    const last = spawn.args![spawn.args!.length - 1];
    expect(last.startsWith("powershell -NoLogo -NoExit -EncodedCommand ")).toBe(true);
    expect(decode(last.split(" ").pop()!)).toBe(
      "$p = 'C:/work'\nif ($p.StartsWith('~')) { $p = $HOME + $p.Substring(1) }\nSet-Location -LiteralPath $p\ncodex login",
    );
  });

  it.each([
    ["~", undefined, "Set-Location -LiteralPath $HOME"],
    ["", "  ", "Set-Location -LiteralPath $HOME"],
    ["~/it\u2019s", undefined, "$p = '~/it\u2019\u2019s'\nif ($p.StartsWith('~')) { $p = $HOME + $p.Substring(1) }\nSet-Location -LiteralPath $p"],
  ])("windows script for %j", (folder, command, script) => expect(windowsScript(folder, command)).toBe(script));
});
