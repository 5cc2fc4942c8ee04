// The worker that parses an agent's long output lines (see `JsonLines`).
const scope = self as unknown as {
  onmessage: ((e: MessageEvent<{ id: number; text: string }>) => void) | null;
  postMessage: (m: { id: number; value?: unknown; error?: string }) => void;
};
scope.onmessage = (e) => {
  const { id, text } = e.data;
  try {
    scope.postMessage({ id, value: JSON.parse(text) });
  } catch (err) {
    scope.postMessage({ id, error: String(err) });
  }
};
