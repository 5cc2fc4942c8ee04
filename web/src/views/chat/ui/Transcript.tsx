// The transcript: the resumed-conversation notice, every item, the working
// line and the end-of-session line, kept at its end while the user has not
// scrolled away (./useFollowEnd).
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { AgentKind } from "../../../state/records";
import type { ChatItem, ChatState, Decision, PermissionItem, QuestionItem } from "../engine/types";
import { formatDuration } from "../format";
import { closingReplies } from "../display";
import { T } from "../texts";
import { chatAgent, defaultAgent } from "../agents";
import { AssistantBlock, ErrorBox, NoticeLine, ResultLine, ThinkingBlock, UserBubble } from "./Items";
import { PermissionCard } from "./PermissionCard";
import { QuestionCard } from "./QuestionCard";
import { ToolGroup } from "./ToolGroup";
import { useNow } from "./UsageMeter";
import { useFollowEnd } from "./useFollowEnd";

/** Items drawn at once when a long conversation opens; the older ones follow in slices. */
export const FIRST_ITEMS = 60;
const SLICE_ITEMS = 30;
/**
 * Items per block of the column. A growing reply changes one block: the
 * engine lays out the blocks beside it as single boxes, not item by item, so
 * an append costs the same in a long transcript as in a short one.
 */
export const BLOCK_ITEMS = 50;

export interface TranscriptProps {
  state: ChatState;
  agent: AgentKind;
  cwd: string | undefined;
  /** The resumed-conversation notice's title line, or null when it is not shown. */
  resumed: string | null;
  onRetry: (text: string) => void;
  onPermission: (item: PermissionItem, decision: Decision, reason?: string) => void;
  onQuestion: (item: QuestionItem, answers: Record<string, string>) => void;
  onErrorAction: (action: "install" | "login") => void;
  /** Whether a card may take the focus as it shows. */
  mayTakeFocus: () => boolean;
  returnFocus: () => void;
  /** Set by each send: the view follows the end again. */
  follow: { current: boolean };
  /** Ends the agent's process when it does not answer an interrupt. */
  onEndSession: () => void;
}

/** The turn's status line: the agent at work, or the error it is trying again after. */
function WorkingLine({ agent, since, retrying }: { agent: AgentKind; since: number | undefined; retrying: string | undefined }) {
  const now = useNow(true);
  const name = (chatAgent(agent) ?? defaultAgent).name;
  return (
    <div className={"working-line" + (retrying !== undefined ? " retrying" : "")} aria-live="polite">
      <span className="dots" aria-hidden="true">
        <span />
        <span />
        <span />
      </span>
      <span>{retrying !== undefined ? T.retrying(name) : T.working(name)}</span>
      {since !== undefined ? <span className="working-time">{formatDuration(Math.max(0, now - since))}</span> : null}
      {retrying !== undefined ? <span className="working-error mono">{retrying}</span> : null}
    </div>
  );
}

/** An interrupt the agent has not answered: said, with the way out. */
function StopUnanswered({ agent, onEnd }: { agent: AgentKind; onEnd: () => void }) {
  const kind = chatAgent(agent) ?? defaultAgent;
  return (
    <div className="stop-unanswered" role="status">
      <span>{T.stopUnanswered(kind.name)}</span>
      <button type="button" className="btn-danger" title={T.endSessionTip(kind.title)} onClick={onEnd}>
        {T.endSession}
      </button>
    </div>
  );
}

const Item = memo(function Item({
  item,
  agent,
  cwd,
  closing,
  retry,
  onPermission,
  onQuestion,
  onErrorAction,
  mayTakeFocus,
  returnFocus,
}: {
  item: ChatItem;
  agent: AgentKind;
  cwd: string | undefined;
  closing: boolean;
  retry?: () => void;
  onPermission: TranscriptProps["onPermission"];
  onQuestion: TranscriptProps["onQuestion"];
  onErrorAction: TranscriptProps["onErrorAction"];
  mayTakeFocus: () => boolean;
  returnFocus: () => void;
}) {
  switch (item.kind) {
    case "user":
      return <UserBubble item={item} />;
    case "assistant":
      return <AssistantBlock item={item} closing={closing} retry={retry} />;
    case "thinking":
      return <ThinkingBlock item={item} />;
    case "tools":
      return <ToolGroup item={item} cwd={cwd} />;
    case "permission":
      return <PermissionCard item={item} agent={agent} cwd={cwd} onAnswer={onPermission} mayTakeFocus={mayTakeFocus} returnFocus={returnFocus} />;
    case "question":
      return <QuestionCard item={item} onAnswer={onQuestion} />;
    case "result":
      return <ResultLine item={item} agent={agent} />;
    case "notice":
      return <NoticeLine id={item.id} text={item.text} />;
    case "error":
      return <ErrorBox item={item} agent={agent} onAction={onErrorAction} />;
  }
});

interface RangeProps {
  items: readonly ChatItem[];
  from: number;
  to: number;
  agent: AgentKind;
  cwd: string | undefined;
  retry?: () => void;
  retryAt: number;
  onPermission: TranscriptProps["onPermission"];
  onQuestion: TranscriptProps["onQuestion"];
  onErrorAction: TranscriptProps["onErrorAction"];
  mayTakeFocus: () => boolean;
  returnFocus: () => void;
}

/** Items from..to; drawn again only when one of them (or a flag) changed. */
const ItemRange = memo(
  function ItemRange({ items, from, to, agent, cwd, retry, retryAt, onPermission, onQuestion, onErrorAction, mayTakeFocus, returnFocus }: RangeProps) {
    const closing = closingReplies(items, from, to);
    const out = [];
    for (let i = from; i < to; i++) {
      const item = items[i];
      out.push(
        <Item
          key={item.id}
          item={item}
          agent={agent}
          cwd={cwd}
          closing={closing.has(i)}
          retry={i === retryAt && item.kind === "assistant" ? retry : undefined}
          onPermission={onPermission}
          onQuestion={onQuestion}
          onErrorAction={onErrorAction}
          mayTakeFocus={mayTakeFocus}
          returnFocus={returnFocus}
        />,
      );
    }
    return <>{out}</>;
  },
  (a, b) => {
    for (const k of ["from", "to", "agent", "cwd", "retry", "retryAt", "onPermission", "onQuestion", "onErrorAction", "mayTakeFocus", "returnFocus"] as const) {
      if (a[k] !== b[k]) return false;
    }
    // The closing flags read the kinds that follow: the kind at `to` counts too.
    if (a.items[b.to]?.kind !== b.items[b.to]?.kind || a.items.length !== b.items.length) return false;
    for (let i = b.from; i < b.to; i++) if (a.items[i] !== b.items[i]) return false;
    return true;
  },
);

/** The first index of each block that holds some of the items from..to, blocks starting at multiples of BLOCK_ITEMS. */
function blockStarts(from: number, to: number): number[] {
  const out = [];
  for (let start = Math.floor(from / BLOCK_ITEMS) * BLOCK_ITEMS; start < to; start += BLOCK_ITEMS) out.push(start);
  return out;
}

export function Transcript({ state, agent, cwd, resumed, onRetry, onPermission, onQuestion, onErrorAction, mayTakeFocus, returnFocus, follow, onEndSession }: TranscriptProps) {
  const items = state.items;
  const n = items.length;
  const last = items[n - 1];
  // The status line shows while the agent works and streams nothing, or while it retries an error.
  const streaming = !!last && (last.kind === "assistant" || last.kind === "thinking") && last.streaming;
  const working = state.status === "working" && (!streaming || state.retrying !== undefined);
  const stuck = !!state.stopUnanswered && (state.status === "working" || state.status === "awaiting");
  let lastUser: string | null = null;
  for (let i = n - 1; i >= 0; i--) {
    const it = items[i];
    if (it.kind === "user") {
      lastUser = it.text;
      break;
    }
  }
  const retryText = state.status === "idle" ? lastUser : null;
  const retryAt = retryText !== null ? n - 2 : -1;

  // A long transcript shows its end first; the older items are added a slice at a time.
  const [hidden, setHidden] = useState(() => Math.max(0, n - FIRST_ITEMS));
  const firstId = items[0]?.id;
  const seenFirst = useRef(firstId);
  let skip = Math.min(hidden, Math.max(0, n - 1));
  if (seenFirst.current !== firstId) {
    seenFirst.current = firstId;
    skip = Math.max(0, n - FIRST_ITEMS);
    if (skip !== hidden) setHidden(skip);
  }
  useEffect(() => {
    if (hidden <= 0) return;
    const t = setTimeout(() => setHidden((h) => Math.max(0, h - SLICE_ITEMS)), 0);
    return () => clearTimeout(t);
  }, [hidden]);
  const retry = useCallback(() => {
    if (retryText !== null) onRetry(retryText);
  }, [retryText, onRetry]);

  const { ref: scroller, toEnd, handlers } = useFollowEnd(follow);
  useLayoutEffect(toEnd, [items, working, state.retrying, stuck, toEnd]);

  const shared = { items, agent, cwd, retry: retryText !== null ? retry : undefined, retryAt, onPermission, onQuestion, onErrorAction, mayTakeFocus, returnFocus };
  return (
    <div className="transcript" ref={scroller} {...handlers}>
      <div className="transcript-column">
        {resumed !== null ? (
          <div className="resumed-notice">
            <div className="resumed-title">{resumed}</div>
            <div className="resumed-text">{T.resumedText((chatAgent(agent) ?? defaultAgent).name)}</div>
          </div>
        ) : null}
        {/* Everything but the newest item in blocks, then the newest (the one that streams). */}
        {blockStarts(skip, n - 1).map((start) => (
          <div className="transcript-block" key={start}>
            <ItemRange {...shared} from={Math.max(skip, start)} to={Math.min(start + BLOCK_ITEMS, n - 1)} />
          </div>
        ))}
        {n > 0 ? <ItemRange {...shared} from={n - 1} to={n} /> : null}
        {working ? <WorkingLine agent={agent} since={state.timing.turnStartedAt} retrying={state.retrying} /> : null}
        {stuck ? <StopUnanswered agent={agent} onEnd={onEndSession} /> : null}
        {state.status === "exited" && n > 0 && last.kind !== "error" ? <div className="session-ended">{T.sessionEnded}</div> : null}
      </div>
    </div>
  );
}
