// What a stop key leaves in a terminal's output.
//
// Ctrl+C, Ctrl+\ and Ctrl+Z make the terminal driver throw away the output
// it still holds for the program, wherever that cuts it, and echo the key as
// "^C", "^\" or "^Z". Cut just after an ESC, the echo's "^" makes ESC ^, the
// start of a privacy message, whose text the parser ignores up to its end:
// the shell's prompt and every later echo would then be swallowed, the
// terminal seemingly dead. A CAN put before the echo ends whatever sequence
// the cut left open; in plain text it does nothing.

/** The cancel control: it ends any escape sequence in progress. */
export const CAN = 0x18;
const CARET = 0x5e;
// The keys, and the letter of each one's echo after the "^".
const STOP_KEYS = ["\x03", "\x1c", "\x1a"];
const ECHO_LETTERS = [0x43, 0x5c, 0x5a];

/** Whether typed data holds a key that has the driver discard output. */
export function holdsStopKey(data: string): boolean {
  return STOP_KEYS.some((k) => data.includes(k));
}

/**
 * Where a stop key's echo starts in `chunk`, or -1. `whole` is false when
 * the chunk ends with its "^" (the letter may come in the next one).
 */
export function stopEcho(chunk: Uint8Array): { at: number; whole: boolean } {
  for (let at = chunk.indexOf(CARET); at >= 0; at = chunk.indexOf(CARET, at + 1)) {
    if (at === chunk.byteLength - 1) return { at, whole: false };
    if (ECHO_LETTERS.includes(chunk[at + 1])) return { at, whole: true };
  }
  return { at: -1, whole: false };
}
