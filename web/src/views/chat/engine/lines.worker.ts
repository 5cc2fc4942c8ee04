// The worker that parses an agent's long output lines (see `JsonLines`).
import type { LineAsk } from "./lines";

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<LineAsk>) => void) | null;
  postMessage: (m: { id: number; value?: unknown; error?: string }) => void;
};
/** The parts of each line that came so far. */
const coming = new Map<number, string[]>();
scope.onmessage = (e) => {
  const ask = e.data;
  const { id } = ask;
  if ("part" in ask) {
    const parts = coming.get(id);
    if (parts) parts.push(ask.part);
    else coming.set(id, [ask.part]);
    return;
  }
  const parts = coming.get(id);
  coming.delete(id);
  const text = parts ? parts.join("") + ask.text : ask.text;
  try {
    scope.postMessage({ id, value: JSON.parse(text) });
  } catch (err) {
    scope.postMessage({ id, error: String(err) });
  }
};
