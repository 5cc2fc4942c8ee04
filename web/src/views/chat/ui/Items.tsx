// The simple transcript items: the user's bubble, replies, reasoning, turn
// results, notices and errors.
import { memo, useState } from "react";
import type { AgentKind } from "../../../state/records";
import type { AssistantItem, ErrorItem, ResultItem, ThinkingItem, UserItem } from "../engine/types";
import { formatCost } from "../format";
import { errorAction } from "../display";
import { chatAgent, defaultAgent } from "../agents";
import { T } from "../texts";
import { Sign } from "../../../ui/signs";
import { Markdown } from "../../../ui/Markdown";
import { useCopied } from "../../../ui/useCopied";
import { FailureLead } from "../../../ui/Failure";

export const UserBubble = memo(function UserBubble({ item }: { item: UserItem }) {
  return (
    <div className="chat-item item-user" data-item-id={item.id}>
      <div className="user-bubble">{item.text}</div>
    </div>
  );
});

export const AssistantBlock = memo(function AssistantBlock({
  item,
  closing,
  retry,
}: {
  item: AssistantItem;
  /** The reply closes a turn: it carries the copy action. */
  closing: boolean;
  /** Sends the last user message again; only on the reply just before the last item while idle. */
  retry?: () => void;
}) {
  const [copied, copy] = useCopied();
  return (
    <div className={"chat-item item-assistant" + (item.streaming ? " streaming" : "")} data-item-id={item.id}>
      <Markdown text={item.text} />
      {item.streaming ? <span className="stream-caret" aria-hidden="true" /> : null}
      {closing && !item.streaming ? (
        <div className="reply-actions">
          <button type="button" className="reply-action" onClick={() => copy(item.text)}>
            <Sign name={copied ? "check" : "copy"} size={13} />
            {copied ? T.copied : T.copyReply}
          </button>
          {retry ? (
            <button type="button" className="reply-action" onClick={retry}>
              <Sign name="arrow" size={13} />
              {T.retry}
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
});

export const ThinkingBlock = memo(function ThinkingBlock({ item }: { item: ThinkingItem }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="chat-item item-thinking" data-item-id={item.id}>
      <button type="button" className={"thinking-toggle" + (item.streaming ? " live" : "")} aria-expanded={open} onClick={() => setOpen(!open)}>
        <Sign name={open ? "chevronDown" : "chevronRight"} size={12} />
        {item.streaming ? T.thinkingLive : T.thinkingDone}
      </button>
      {open ? <div className="thinking-text">{item.text}</div> : null}
    </div>
  );
});

export const ResultLine = memo(function ResultLine({ item, agent }: { item: ResultItem; agent: AgentKind }) {
  const failed = item.isError && item.subtype !== "error_during_execution";
  return (
    <div className="chat-item item-result" data-item-id={item.id}>
      {failed ? <span className="result-error">{T.resultError}</span> : null}
      <span>{(item.durationMs / 1000).toFixed(1)} s</span>
      {(chatAgent(agent) ?? defaultAgent).plan !== undefined && item.costUsd > 0 ? <span>· {formatCost(item.costUsd)}</span> : null}
    </div>
  );
});

export const NoticeLine = memo(function NoticeLine({ text, id }: { text: string; id?: string }) {
  return (
    <div className="chat-item item-notice" data-item-id={id}>
      {text}
    </div>
  );
});

export const ErrorBox = memo(function ErrorBox({
  item,
  agent,
  onAction,
}: {
  item: ErrorItem;
  agent: AgentKind;
  onAction: (action: "install" | "login") => void;
}) {
  const action = errorAction(agent, item.text);
  return (
    <div className="chat-item item-error" data-item-id={item.id}>
      <FailureLead text={item.text} />
      <pre className="error-text">{item.text}</pre>
      {action ? (
        <button type="button" className="btn-accent" onClick={() => onAction(action)}>
          {action === "login" ? T.login : T.install}
        </button>
      ) : null}
    </div>
  );
});
