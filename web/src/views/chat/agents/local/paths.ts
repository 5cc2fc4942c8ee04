// Tool paths: "/" separators, a drive form like "C:/", "~" for the home folder.

const DRIVE = /^[A-Za-z]:\//;

/** True when the path starts with a drive letter, ":" and "/". */
export function isDrivePath(p: string): boolean {
  return DRIVE.test(p);
}

/** Resolves "." and ".." and doubled separators without touching the machine. */
export function normalizePath(p: string): string {
  let prefix = "";
  let rest = p;
  if (isDrivePath(p)) {
    prefix = p.slice(0, 3);
    rest = p.slice(3);
  } else if (p.startsWith("/")) {
    prefix = "/";
    rest = p.slice(1);
  } else if (p.startsWith("~/") || p === "~") {
    prefix = "~/";
    rest = p.slice(2);
  }
  const kept: string[] = [];
  for (const piece of rest.split("/")) {
    if (piece === "" || piece === ".") continue;
    if (piece === "..") {
      if (kept.length > 0 && kept[kept.length - 1] !== "..") kept.pop();
      else if (prefix === "") kept.push("..");
      continue;
    }
    kept.push(piece);
  }
  let out = prefix + kept.join("/");
  if (out.endsWith("/")) out = out.slice(0, -1);
  if (out === "") out = prefix;
  if (out === "") out = ".";
  return out;
}

/** The path a tool works on: absolute, "~" or drive paths as they are, others below the root. */
export function resolveToolPath(path: string, root: string): string {
  let p = path.trim();
  if (isDrivePath(root)) p = p.replace(/\\/g, "/");
  if (isDrivePath(p) || p.startsWith("/") || p.startsWith("~")) return normalizePath(p);
  const base = root.endsWith("/") ? root.slice(0, -1) : root;
  return normalizePath(base + "/" + p);
}

/** True when `p` is the folder itself or lies below it (drive paths compare without case). */
export function isInsidePath(p: string, folder: string): boolean {
  let f = normalizePath(folder);
  if (f.endsWith("/")) f = f.slice(0, -1);
  let q = p;
  if (isDrivePath(f)) {
    f = f.toLowerCase();
    q = q.toLowerCase();
  }
  return q === f || q.startsWith(f + "/");
}

const ESCAPED = new Set(["\\", ".", "+", "(", ")", "|", "^", "$", "[", "]", "{", "}"]);

/** An extended regular expression for a glob: "**" any depth, "*" and "?" within one piece. */
export function globToRegex(glob: string): string {
  let out = "";
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i];
    if (c === "*" && glob[i + 1] === "*") {
      if (glob[i + 2] === "/") {
        out += "(.*/)?";
        i += 2;
      } else {
        out += ".*";
        i += 1;
      }
    } else if (c === "*") out += "[^/]*";
    else if (c === "?") out += "[^/]";
    else if (ESCAPED.has(c)) out += "\\" + c;
    else out += c;
  }
  return glob.includes("/") ? "^" + out + "$" : "(^|/)" + out + "$";
}
