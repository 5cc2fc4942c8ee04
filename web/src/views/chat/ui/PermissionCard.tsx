// The card that asks before a tool runs: title, the change or command, and
// the buttons; once decided, a one-line outcome.
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { AgentKind } from "../../../state/records";
import type { Decision, Hunk, PermissionItem } from "../engine/types";
import { lastSegment } from "../format";
import { alwaysLabel, permissionTitle } from "../display";
import { T } from "../texts";
import { chatAgent, defaultAgent } from "../agents";
import { CodeBlock } from "../../../ui/CodeBlock";
import { hunksFromTexts } from "../../../ui/diff";
import { Sign } from "../../../ui/signs";

const str = (v: unknown) => (typeof v === "string" ? v : undefined);

/** The hunks a card shows: its patch, else those computed from the tool's input. */
export function cardHunks(item: Pick<PermissionItem, "toolName" | "input" | "patch">): Hunk[] {
  if (item.patch && item.patch.length) return item.patch;
  const input = item.input;
  switch (item.toolName) {
    case "Edit":
      return hunksFromTexts(str(input.old_string) ?? "", str(input.new_string) ?? "");
    case "MultiEdit":
      return Array.isArray(input.edits)
        ? input.edits.flatMap((e) => (e && typeof e === "object" ? hunksFromTexts(str((e as Record<string, unknown>).old_string) ?? "", str((e as Record<string, unknown>).new_string) ?? "") : []))
        : [];
    case "Write":
      return hunksFromTexts("", str(input.content) ?? "");
    default:
      return [];
  }
}

export interface PermissionCardProps {
  item: PermissionItem;
  agent: AgentKind;
  cwd: string | undefined;
  onAnswer: (item: PermissionItem, decision: Decision, reason?: string) => void;
  /** Whether the card may take the focus as it shows (not while the composer holds text). */
  mayTakeFocus: () => boolean;
  /** Gives the keyboard back to the composer once a card that held it is answered. */
  returnFocus: () => void;
}

export const PermissionCard = memo(function PermissionCard({ item, agent, cwd, onAnswer: answer, mayTakeFocus, returnFocus }: PermissionCardProps) {
  const title = permissionTitle(item.toolName, item.input, item.description, cwd);
  const always = alwaysLabel(item.suggestions);
  const hunks = useMemo(() => cardHunks(item), [item]);
  const [denying, setDenying] = useState(false);
  const [reason, setReason] = useState("");
  const allowRef = useRef<HTMLButtonElement>(null);
  const reasonRef = useRef<HTMLInputElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const decided = item.decision !== undefined;

  useEffect(() => {
    if (decided || denying) return;
    if (mayTakeFocus()) allowRef.current?.focus({ preventScroll: true });
    // Only when the card first shows, and when coming back from the reason field.
  }, [decided, denying]);
  // The card goes once answered: the keyboard it held goes back to the composer.
  const onAnswer: typeof answer = (card, decision, reason) => {
    const held = !!cardRef.current?.contains(document.activeElement);
    answer(card, decision, reason);
    if (held) returnFocus();
  };
  useEffect(() => {
    if (denying) reasonRef.current?.focus();
  }, [denying]);

  if (decided) {
    const outcome = item.decision === "deny" ? T.outcomeDenied : item.decision === "always" ? always ?? T.outcomeAlways : T.outcomeAllowed;
    return (
      <div className={"chat-item item-permission decided " + (item.decision === "deny" ? "denied" : "allowed")} data-item-id={item.id}>
        <Sign name={item.decision === "deny" ? "cross" : "check"} size={13} />
        <span>
          {outcome} · {title.verb}
          {title.target ? <> <span className="mono">{title.target}</span></> : null}
        </span>
      </div>
    );
  }

  // Enter answers only when pressed on the card: a key already held down when it appeared repeats and is ignored.
  const onAllowKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    if (!e.repeat) onAnswer(item, "allow");
  };
  const name = (chatAgent(agent) ?? defaultAgent).name;
  const bash = item.toolName === "Bash";
  const command = str(item.input.command);
  // Why the agent asks, when the title does not say it already: codex's reason, the
  // local agent's "outside the project", else the description in a command's input.
  const fromCard = item.description && item.description !== title.target ? item.description : undefined;
  const description = fromCard ?? (bash ? str(item.input.description) : undefined);
  const file = str(item.input.file_path);
  return (
    <div className="chat-item item-permission card" data-item-id={item.id} ref={cardRef}>
      <div className="perm-title">
        <Sign name="shield" size={15} />
        <span>{T.wants(name, title.verb)}</span>
        {title.target ? <span className="perm-target mono">{title.target}</span> : null}
      </div>
      <div className="perm-detail">
        {description ? <p className="perm-description">{description}</p> : null}
        {hunks.length ? (
          <CodeBlock name={file ? lastSegment(file) : undefined} hunks={hunks} maxHeight={280} />
        ) : bash ? (
          <CodeBlock name="bash" code={command ?? ""} maxHeight={200} />
        ) : (
          <CodeBlock name="json" code={JSON.stringify(item.input, null, 2)} maxHeight={200} />
        )}
      </div>
      {denying ? (
        <div className="perm-buttons">
          <input
            ref={reasonRef}
            className="perm-reason field"
            placeholder={T.reasonPlaceholder(name)}
            value={reason}
            onChange={(e) => setReason(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                e.preventDefault();
                if (!e.repeat) onAnswer(item, "deny", reason);
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                setDenying(false);
              }
            }}
          />
          <button type="button" className="btn-quiet" onClick={() => setDenying(false)}>
            {T.cancel}
          </button>
          <button type="button" className="btn-danger" onClick={() => onAnswer(item, "deny", reason)}>
            {T.deny}
          </button>
        </div>
      ) : (
        <div className="perm-buttons">
          <button type="button" className="btn-quiet" onClick={() => setDenying(true)}>
            {T.denyMore}
          </button>
          <span className="grow" />
          {always ? (
            <button type="button" className="btn-plain" onClick={() => onAnswer(item, "always")}>
              {always}
            </button>
          ) : null}
          <button ref={allowRef} type="button" className="btn-accent perm-allow" onKeyDown={onAllowKey} onClick={() => onAnswer(item, "allow")}>
            {T.allow} <kbd>{T.enterHint}</kbd>
          </button>
        </div>
      )}
    </div>
  );
});
