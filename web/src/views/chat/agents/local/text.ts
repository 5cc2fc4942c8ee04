// Cuts and numbers for what reaches the model.

/** The largest cut at or below `n` UTF-16 units that does not split a surrogate pair. */
export function cutIndex(text: string, n: number): number {
  if (n >= text.length) return text.length;
  if (n <= 0) return 0;
  const c = text.charCodeAt(n - 1);
  return c >= 0xd800 && c <= 0xdbff ? n - 1 : n;
}

/** The first `n` UTF-16 units of a text, never ending inside a surrogate pair. */
export function cutText(text: string, n: number): string {
  return text.slice(0, cutIndex(text, n));
}

export const OUTPUT_CUT = 16000;

/** A tool output for the model: at most 16000 units, then a note of how many were cut. */
export function cutOutput(text: string): string {
  if (text.length <= OUTPUT_CUT) return text;
  const at = cutIndex(text, OUTPUT_CUT);
  return text.slice(0, at) + "\n… (salida recortada: " + (text.length - at) + " caracteres más)";
}

/**
 * A line number or count given by the model: its integer part, `fallback`
 * when missing, zero or not a number, then within [1, 10^9].
 */
export function wholeNumber(value: unknown, fallback: number): number {
  const n = Math.trunc(typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN);
  if (Number.isNaN(n) || n === 0) return fallback;
  return Math.max(1, Math.min(n, 1e9));
}

/** Copies text so that a lone surrogate becomes U+FFFD: bodies sent to the core are well-formed. */
export function wellFormed(text: string): string {
  return text.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, "\ufffd");
}
