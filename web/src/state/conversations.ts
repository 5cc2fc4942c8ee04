// The agent conversation id that each open chat currently shows, keyed by
// session key. Chat views set it; the tab saver and the prune read it.

type Listener = () => void;

export class ConversationIds {
  private ids = new Map<string, string>();
  private listeners = new Set<Listener>();

  get(key: string): string | undefined {
    return this.ids.get(key);
  }

  /** A lookup from session key to conversation id. */
  snapshot(): Record<string, string> {
    return Object.fromEntries(this.ids);
  }

  values(): string[] {
    return [...this.ids.values()];
  }

  set(key: string, id: string | undefined): void {
    if (this.ids.get(key) === id) return;
    if (id === undefined) this.ids.delete(key);
    else this.ids.set(key, id);
    for (const l of [...this.listeners]) l();
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}
