// While a brain tab is shown, the vault is watched on disk: what an agent's
// tool server, a shell or another program changes there (the whole folder
// removed and made again included) lists the vault again at once, not only
// when the window next gains focus.
import { useEffect } from "react";
import { brainUnwatch, brainWatch } from "../../lib/commands";
import { Channel } from "../../lib/shell";
import { refreshBrain } from "./state";

interface Held {
  holders: number;
  channel: Channel<string>;
  id: Promise<number | null>;
}

const held = new Map<string, Held>();

/** Watches `vault` until the last holder lets go; each burst of changes refreshes the brain. */
function holdVaultWatch(vault: string): () => void {
  let entry = held.get(vault);
  if (!entry) {
    const channel = new Channel<string>(() => void refreshBrain());
    entry = { holders: 0, channel, id: brainWatch(vault, channel).catch(() => null) };
    held.set(vault, entry);
  }
  entry.holders++;
  const mine = entry;
  return () => {
    if (--mine.holders > 0) return;
    held.delete(vault);
    mine.channel.close();
    void mine.id.then((id) => (id === null ? null : brainUnwatch(id).catch(() => null)));
  };
}

/** The brain view's hold on its vault's watch. */
export function useVaultWatch(vault: string): void {
  useEffect(() => holdVaultWatch(vault), [vault]);
}
