// How much a flooding terminal parses before the page draws the next frame.
//
// Output that keeps coming is parsed in pieces, one per animation frame, each
// sized to take about the frame budget at the parsing speed measured on the
// pieces before. The budget is a fixed share of the time between two frames,
// measured on the frames themselves: what a frame costs beyond the parsing
// (drawing, layout, the other tabs, a machine busy with other work) sets how
// long the next piece may take. A loaded machine, whose frames take longer,
// parses more per frame rather than less; a frame still comes at least every
// FRAME_MAX_MS.

export const FRAME_MIN_MS = 12;
export const FRAME_MAX_MS = 150;
// The parsing's share of the time between two frames while output floods in.
export const PARSE_SHARE = 0.8;
// The bounds of one piece, in bytes.
export const PIECE_MIN = 16 * 1024;
export const PIECE_MAX = 4 * 1024 * 1024;

/** The parsing budget for the next frame, from the last frame's interval and the parsing done in it (ms). */
export function frameBudget(intervalMs: number, parsedMs: number): number {
  if (!Number.isFinite(intervalMs) || !Number.isFinite(parsedMs)) return FRAME_MIN_MS;
  const rest = Math.max(0, intervalMs - parsedMs);
  const budget = (rest * PARSE_SHARE) / (1 - PARSE_SHARE);
  return Math.min(FRAME_MAX_MS, Math.max(FRAME_MIN_MS, budget));
}

/** The bytes of the next piece: what `bytesPerMs` parses in `ms`, within the bounds; unknown speed, the least. */
export function pieceBytes(bytesPerMs: number, ms: number): number {
  const bytes = bytesPerMs * ms;
  if (!Number.isFinite(bytes) || bytes <= 0) return PIECE_MIN;
  return Math.round(Math.min(PIECE_MAX, Math.max(PIECE_MIN, bytes)));
}
