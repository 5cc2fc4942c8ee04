// Quoting for the scripts and command lines the page sends to a machine.

/** POSIX single quoting: 'text', each ' inside written as '\'' (close, escaped quote, reopen). */
export function posixQuote(text: string): string {
  return "'" + text.replace(/'/g, "'\\''") + "'";
}

// PowerShell takes the ASCII apostrophe and the four typographic single
// quotes as string delimiters; each of them is doubled inside a quoted text.
const POWERSHELL_QUOTES = /['\u2018\u2019\u201a\u201b]/g;

/** PowerShell single quoting: 'text', each of the five single-quote characters inside doubled. */
export function powershellQuote(text: string): string {
  return "'" + text.replace(POWERSHELL_QUOTES, (q) => q + q) + "'";
}

/** A script as PowerShell's -EncodedCommand takes it: its UTF-16 little-endian bytes in padded base64. */
export function encodePowerShell(script: string): string {
  let binary = "";
  for (let i = 0; i < script.length; i++) {
    const unit = script.charCodeAt(i);
    binary += String.fromCharCode(unit & 0xff, unit >> 8);
  }
  return btoa(binary);
}
