// What a new chat tab's start screen holds until the first message (the
// agent, where claude runs, the local model), kept per tab outside the view:
// a layout change that mounts the view again keeps the person's pick.
import { useCallback, useState } from "react";
import type { AgentKind } from "../../state/records";

export interface StartPick {
  agent?: AgentKind;
  here?: boolean;
  localModel?: string;
}

const picks = new Map<string, StartPick>();

/** Like useState for one field of the tab's pick; `initial` counts only while the tab has none. */
export function useStartPick<F extends keyof StartPick>(key: string, field: F, initial: () => StartPick[F]): [StartPick[F], (value: StartPick[F]) => void] {
  const [value, setValue] = useState<StartPick[F]>(() => {
    const held = picks.get(key);
    return held && field in held ? held[field] : initial();
  });
  const set = useCallback(
    (next: StartPick[F]) => {
      picks.set(key, { ...picks.get(key), [field]: next });
      setValue(next);
    },
    [key, field],
  );
  return [value, set];
}

/** The tab's pick is spent (its first message went out). */
export function forgetStartPick(key: string): void {
  picks.delete(key);
}
