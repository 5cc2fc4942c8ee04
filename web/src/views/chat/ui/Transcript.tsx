// The transcript: the resumed-conversation notice, every item, the working
// line and the end-of-session line, kept scrolled to its end while the user
// has not scrolled away.
import { memo, useCallback, useLayoutEffect, useRef } from "react";
import type { AgentKind } from "../../../state/records";
import type { ChatItem, ChatState, Decision, PermissionItem, QuestionItem } from "../engine/types";
import { formatDuration } from "../format";
import { closingReplies } from "../rules";
import { T, agentName } from "../texts";
import { AssistantBlock, ErrorBox, NoticeLine, ResultLine, ThinkingBlock, UserBubble } from "./Items";
import { PermissionCard } from "./PermissionCard";
import { QuestionCard } from "./QuestionCard";
import { ToolGroup } from "./ToolGroup";
import { useNow } from "./UsageMeter";

export const FOLLOW_PX = 80;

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
  composerBusy: () => boolean;
  /** Set by each send: the view follows the end again. */
  follow: { current: boolean };
}

function WorkingLine({ agent, since }: { agent: AgentKind; since: number | undefined }) {
  const now = useNow(true);
  return (
    <div className="working-line" aria-live="polite">
      <span className="dots" aria-hidden="true">
        <span />
        <span />
        <span />
      </span>
      <span>{T.working(agentName[agent])}</span>
      {since !== undefined ? <span className="working-time">{formatDuration(Math.max(0, now - since))}</span> : null}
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
  composerBusy,
}: {
  item: ChatItem;
  agent: AgentKind;
  cwd: string | undefined;
  closing: boolean;
  retry?: () => void;
  onPermission: TranscriptProps["onPermission"];
  onQuestion: TranscriptProps["onQuestion"];
  onErrorAction: TranscriptProps["onErrorAction"];
  composerBusy: () => boolean;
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
      return <PermissionCard item={item} agent={agent} cwd={cwd} onAnswer={onPermission} composerBusy={composerBusy} />;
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

export function Transcript({ state, agent, cwd, resumed, onRetry, onPermission, onQuestion, onErrorAction, composerBusy, follow }: TranscriptProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const items = state.items;
  const last = items[items.length - 1];
  const working = state.status === "working" && !(last && (last.kind === "assistant" || last.kind === "thinking") && last.streaming);
  const closing = closingReplies(items);
  const lastUser = [...items].reverse().find((i) => i.kind === "user");
  const retryText = state.status === "idle" && lastUser && lastUser.kind === "user" ? lastUser.text : null;
  const retryAt = items.length - 2;
  const retry = useCallback(() => {
    if (retryText !== null) onRetry(retryText);
  }, [retryText, onRetry]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  }, [items, working, follow]);

  const onScroll = () => {
    const el = scroller.current;
    if (el) follow.current = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_PX;
  };

  return (
    <div className="transcript" ref={scroller} onScroll={onScroll}>
      <div className="transcript-column">
        {resumed !== null ? (
          <div className="resumed-notice">
            <div className="resumed-title">{resumed}</div>
            <div className="resumed-text">{T.resumedText(agentName[agent])}</div>
          </div>
        ) : null}
        {items.map((item, i) => (
          <Item
            key={item.id}
            item={item}
            agent={agent}
            cwd={cwd}
            closing={closing.has(i)}
            retry={i === retryAt && retryText !== null && item.kind === "assistant" ? retry : undefined}
            onPermission={onPermission}
            onQuestion={onQuestion}
            onErrorAction={onErrorAction}
            composerBusy={composerBusy}
          />
        ))}
        {working ? <WorkingLine agent={agent} since={state.timing.turnStartedAt} /> : null}
        {state.status === "exited" && items.length > 0 && last.kind !== "error" ? <div className="session-ended">{T.sessionEnded}</div> : null}
      </div>
    </div>
  );
}
