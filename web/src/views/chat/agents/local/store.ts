// Stored conversations: one store file "local-chat-{id}.json" per chat, under the key "chat".
import { Store } from "../../../../lib/shell";
import type { ChatItem } from "../../engine/types";
import type { ModelMessage } from "./model";

/** What a conversation's store file holds under "chat". */
export interface StoredLocalChat {
  sessionId: string;
  model: string;
  messages: ModelMessage[];
  items: ChatItem[];
  updatedAt: number;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUuid(id: string): boolean {
  return UUID.test(id);
}

/** The store file of a conversation id; null for an id that is not UUID-shaped. */
export function storeFileName(id: string): string | null {
  return isUuid(id) ? `local-chat-${id}.json` : null;
}

/** How the agent reaches the shell's store files. */
export interface ChatStore {
  read(id: string): Promise<StoredLocalChat | null>;
  save(chat: StoredLocalChat): Promise<void>;
}

function asStored(value: unknown, id: string): StoredLocalChat | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Partial<StoredLocalChat>;
  return {
    sessionId: typeof v.sessionId === "string" && isUuid(v.sessionId) ? v.sessionId : id,
    model: typeof v.model === "string" ? v.model : "",
    messages: Array.isArray(v.messages) ? v.messages.filter((m) => m && typeof m === "object" && typeof m.role === "string") : [],
    items: Array.isArray(v.items) ? v.items.filter((i) => i && typeof i === "object" && typeof i.kind === "string" && typeof i.id === "string") : [],
    updatedAt: typeof v.updatedAt === "number" ? v.updatedAt : 0,
  };
}

export const shellChatStore: ChatStore = {
  async read(id) {
    const name = storeFileName(id);
    if (!name) return null;
    const store = await Store.load(name, { autoSave: 0, defaults: {} });
    return asStored(await store.get("chat"), id);
  },
  async save(chat) {
    const name = storeFileName(chat.sessionId);
    if (!name) throw new Error("id de conversación no válido");
    const store = await Store.load(name, { autoSave: 0, defaults: {} });
    await store.set("chat", chat);
    await store.save();
  },
};
