// The folder picker's paths: the parent and a child of a shown folder, and
// the name its main button shows.

const DRIVE_ROOT = /^[A-Za-z]:\/?$/;

/** The folder above a shown folder, or null for "/" and a drive root. */
export function parentFolder(path: string): string | null {
  if (path === "/" || DRIVE_ROOT.test(path)) return null;
  const trimmed = path.replace(/\/+$/, "");
  const cut = trimmed.slice(0, trimmed.lastIndexOf("/") + 1).replace(/\/+$/, "");
  if (cut === "") return "/";
  if (/^[A-Za-z]:$/.test(cut)) return cut + "/";
  return cut;
}

/** A sub-folder's path: the shown folder without its trailing "/", "/", the name. */
export const childFolder = (path: string, name: string) => path.replace(/\/+$/, "") + "/" + name;

/** The last path component of a folder, for the picker's main button. */
export function folderName(path: string): string {
  const parts = path.split("/").filter((p) => p.length > 0);
  return parts.length ? parts[parts.length - 1] : path;
}
