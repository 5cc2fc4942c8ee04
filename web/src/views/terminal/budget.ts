// How a flooding terminal shares the page's main thread.
//
// Output that keeps coming is parsed in pieces, each in a task of its own so
// that keys, other tabs and the display get their turn between two pieces.
// A piece is sized to take about SLICE_MS at the parsing speed measured on
// the pieces before. On a busy machine a piece may take longer than its
// work because the process was put aside meanwhile: that says nothing about
// the parser, so the speed follows the fastest recent pieces and a slow one
// lowers it only a little. Parsing no longer waits for the display's frames;
// the rows are redrawn at most every FLOOD_FRAME_MS while the terminal is
// behind (see redraws.ts), and at once when it has caught up.

// A piece's time while the terminal floods, and while a person types into another one.
export const SLICE_MS = 12;
export const TYPING_SLICE_MS = 4;
// The time between two redraws of a terminal that is behind.
export const FLOOD_FRAME_MS = 200;
// The bounds of one piece, in bytes.
export const PIECE_MIN = 16 * 1024;
export const PIECE_MAX = 4 * 1024 * 1024;
// How much of the earlier speed a slower piece keeps.
export const SPEED_KEEP = 0.9;

/** The parsing speed (bytes per ms) after a piece of `bytes` that took `ms`. */
export function nextSpeed(speed: number, bytes: number, ms: number): number {
  const known = Number.isFinite(speed) && speed > 0 ? speed : 0;
  // A piece too quick for the clock, or none, tells nothing.
  if (!(ms > 0 && bytes > 0 && Number.isFinite(bytes / ms))) return known;
  return Math.max(bytes / ms, known * SPEED_KEEP);
}

/** The bytes of the next piece: what `bytesPerMs` parses in `ms`, within the bounds; unknown speed, the least. */
export function pieceBytes(bytesPerMs: number, ms: number): number {
  const bytes = bytesPerMs * ms;
  if (!Number.isFinite(bytes) || bytes <= 0) return PIECE_MIN;
  return Math.round(Math.min(PIECE_MAX, Math.max(PIECE_MIN, bytes)));
}
