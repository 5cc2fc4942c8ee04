// What `pty_spawn` is given for a terminal tab: a login shell in the folder on
// this computer, or an ssh session that opens the folder on a remote machine.
import type { Remote, RemoteOs } from "../../lib/commands";
import { encodePowerShell, posixQuote, powershellQuote } from "../../lib/quote";

export interface SpawnFields {
  cwd?: string;
  shell: string;
  args?: string[];
  command?: string;
}

/** This computer: the folder, the shell setting (empty lets the core choose) and the first command. */
export function localSpawn(folder: string, shellSetting: string, command: string | undefined): SpawnFields {
  const out: SpawnFields = { cwd: folder, shell: shellSetting };
  if (command !== undefined) out.command = command;
  return out;
}

/** The remote command line that opens the folder in a POSIX login shell. */
export function posixRemoteLine(folder: string): string {
  let cd = "";
  if (folder !== "" && folder !== "~") {
    cd = folder.startsWith("~/") ? "cd ~/" + posixQuote(folder.slice(2)) + " && " : "cd " + posixQuote(folder) + " && ";
  }
  return cd + "exec $SHELL -l";
}

/** The PowerShell script that opens the folder (and runs the first command) on a Windows machine. */
export function windowsScript(folder: string, command: string | undefined): string {
  const lines =
    folder !== "" && folder !== "~"
      ? [
          "$p = " + powershellQuote(folder),
          "if ($p.StartsWith('~')) { $p = $HOME + $p.Substring(1) }",
          "Set-Location -LiteralPath $p",
        ]
      : ["Set-Location -LiteralPath $HOME"];
  if (command !== undefined && command.trim() !== "") lines.push(command);
  return lines.join("\n");
}

/** A remote machine: ssh over the shared connection, with the folder opened by the remote shell. */
export function remoteSpawn(
  remote: Remote,
  os: RemoteOs,
  controlOpts: string[],
  folder: string,
  command: string | undefined,
): SpawnFields {
  const args = [...controlOpts, "-t"];
  if (remote.port) args.push("-p", String(remote.port));
  args.push(remote.target);
  if (os === "windows") {
    args.push("powershell -NoLogo -NoExit -EncodedCommand " + encodePowerShell(windowsScript(folder, command)));
    return { shell: "ssh", args };
  }
  args.push(posixRemoteLine(folder));
  const out: SpawnFields = { shell: "ssh", args };
  if (command !== undefined) out.command = command;
  return out;
}
