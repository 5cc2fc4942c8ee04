// The workspace's background rules: saving open tabs 300 ms after the last
// tab or layout change, pruning stored local-model chats 1000 ms after the
// last change of the conversation list, and cleaning unread marks.
import type { Workspace } from "./workspace";
import type { ConversationIds } from "./conversations";
import { groupsOf } from "./layout";
import { BEFORE_QUIT, CLOSED_CHAT_SAVED } from "../lib/shell";

export const TABS_DELAY_MS = 300;

export const PRUNE_DELAY_MS = 1000;
export { BEFORE_QUIT, CLOSED_CHAT_SAVED };

/** Runs `fn` once, `ms` after the last call of the returned trigger. */
function debounce(ms: number, fn: () => void) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const trigger = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      fn();
    }, ms);
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  /** Runs a pending call now. */
  const flush = () => {
    if (timer === null) return;
    cancel();
    fn();
  };
  return { trigger, cancel, flush };
}

/** The conversation ids whose stored local chats must be kept, distinct, in order. */
export function keepList(ws: Workspace, conversations: ConversationIds): string[] {
  const s = ws.getState();
  const ids = [
    ...s.chats.map((c) => c.sessionId),
    ...s.sessions.map((x) => x.resume).filter((r): r is string => typeof r === "string"),
    ...conversations.values(),
  ];
  return [...new Set(ids)];
}

export function installWatchers(
  ws: Workspace,
  conversations: ConversationIds,
  /** Removes the stored local-model chats of every conversation not in `keep`. */
  pruneChats: (keep: string[]) => Promise<unknown>,
  shellEvents: EventTarget | null = typeof window === "undefined" ? null : window,
): () => void {
  const tabs = debounce(TABS_DELAY_MS, () => ws.getState().saveTabs(conversations.snapshot()));
  const prune = debounce(PRUNE_DELAY_MS, () => {
    if (!ws.getState().ready) return;
    pruneChats(keepList(ws, conversations)).catch(() => {});
  });

  const offState = ws.subscribe((s, prev) => {
    if (s.sessions !== prev.sessions || s.layout !== prev.layout || s.activeGroupId !== prev.activeGroupId || s.ready !== prev.ready) {
      tabs.trigger();
    }
    if (s.chats !== prev.chats || s.ready !== prev.ready) prune.trigger();
    if ((s.layout !== prev.layout || s.sessions !== prev.sessions) && s.unread.length) {
      const visible = new Set(groupsOf(s.layout).map((g) => g.active));
      const live = new Set(s.sessions.map((x) => x.key));
      const unread = s.unread.filter((k) => live.has(k) && !visible.has(k));
      if (unread.length !== s.unread.length) ws.setState({ unread });
    }
  });
  const offConversations = conversations.subscribe(() => tabs.trigger());
  // The shell announces the window's closing: a pending tabs save and prune run now.
  const onQuit = () => {
    tabs.flush();
    prune.flush();
  };
  shellEvents?.addEventListener(BEFORE_QUIT, onQuit);
  // A chat whose tab was closed wrote its stored conversation for the last time: the prune looks
  // again, so the file of a conversation removed meanwhile (with its project) is not left behind.
  const onChatSaved = () => prune.trigger();
  shellEvents?.addEventListener(CLOSED_CHAT_SAVED, onChatSaved);

  return () => {
    offState();
    offConversations();
    shellEvents?.removeEventListener(BEFORE_QUIT, onQuit);
    shellEvents?.removeEventListener(CLOSED_CHAT_SAVED, onChatSaved);
    tabs.cancel();
    prune.cancel();
  };
}
