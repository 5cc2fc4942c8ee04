// What the chat engine needs from the rest of the page: the connection step
// for remote machines (the page's shared one, with the password dialog).
// Tests and benchmarks may set their own.
import type { Remote } from "../../../lib/commands";
import { ensureConnected } from "../../../lib/connection";

export interface ChatEnvironment {
  /** Makes sure the ssh connection to the machine is up; rejects with the failure's text. */
  ensureConnected(remote: Remote): Promise<unknown>;
}

let current: ChatEnvironment = { ensureConnected };

export function setChatEnvironment(env: Partial<ChatEnvironment>): void {
  current = { ...current, ...env };
}

export function chatEnvironment(): ChatEnvironment {
  return current;
}
