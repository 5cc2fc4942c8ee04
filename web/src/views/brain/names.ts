// File names made from titles, and the paths of new notes.

const REMOVED = /[/\\:*?"<>|#^[\]]/g;
const NAME_LIMIT = 120;

/** Cuts a text to at most `limit` UTF-16 code units, never between the two halves of a surrogate pair. */
export function cutCodeUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

/**
 * The file name made from a title: the characters a file name cannot hold
 * become spaces, white space runs become one space, outer white space and
 * leading dots go, and the result is cut to 120 code units; an empty result
 * gives `fallback`.
 */
export function noteFileName(title: string, fallback: string): string {
  let name = title.replace(REMOVED, " ").replace(/\s+/g, " ").trim();
  name = name.replace(/^\.+/, "").trim();
  name = cutCodeUnits(name, NAME_LIMIT);
  return name === "" ? fallback : name;
}

/** The path of a new note titled `title` in `folder`, numbered past the paths already taken (letter case ignored). */
export function newNotePath(title: string, folder: string, taken: readonly string[]): string {
  const used = new Set(taken.map((p) => p.toLowerCase()));
  const base = `${folder}/${noteFileName(title, "Nota")}`;
  let path = base + ".md";
  for (let n = 2; used.has(path.toLowerCase()); n++) path = `${base} ${n}.md`;
  return path;
}
