// What the chat engine needs from the rest of the page, given to it at start:
// the connection step for remote machines. Until the page sets its own, a
// plain ssh connection attempt (without the password dialog) is made.
import { sshConnect, type Remote } from "../../../lib/commands";

export interface ChatEnvironment {
  /** Makes sure the ssh connection to the machine is up; rejects with the failure's text. */
  ensureConnected(remote: Remote): Promise<unknown>;
}

const defaults: ChatEnvironment = {
  ensureConnected: (remote) => sshConnect(remote),
};

let current: ChatEnvironment = defaults;

export function setChatEnvironment(env: Partial<ChatEnvironment>): void {
  current = { ...current, ...env };
}

export function chatEnvironment(): ChatEnvironment {
  return current;
}
