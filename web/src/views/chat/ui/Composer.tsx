// The composer: the text with its "@" and "/" completion, the mode and model
// menus, and the send or stop button; the keys that go from one to the other.
import type { KeyboardEvent, RefObject } from "react";
import type { AgentKind } from "../../../state/records";
import type { SkillEntry } from "../display";
import { T } from "../texts";
import { CompletionList, useCompletion } from "./Completion";
import { ComposerMenus, type MenuChoices } from "./ComposerMenus";
import { SendButton } from "./SendButton";
import { useComposerText } from "./useComposerText";

export interface ComposerProps {
  agent: AgentKind;
  /** The agent is working or waiting for an answer: the button stops the turn. */
  busy: boolean;
  onSend: (text: string) => void;
  onInterrupt: () => void;
  /** The project's files for "@"; asked at most once per composer. */
  loadFiles: () => Promise<string[]>;
  skills: readonly SkillEntry[];
  agentCommands: readonly string[];
  /** The mode and model menus' entries and picks. */
  choices: MenuChoices;
  /** The open menu of the tab (the composer's own or another); Escape closes it before anything else. */
  menu: string | null;
  setMenu: (menu: string | null) => void;
  /** A text put in by a suggestion, with a counter so the same text can come twice. */
  seed?: { text: string; n: number };
  /** Changes whenever the composer should take the focus. */
  focusTick: number;
  onTextFlag: (holdsText: boolean) => void;
  textareaRef: RefObject<HTMLTextAreaElement | null>;
}

export function Composer(props: ComposerProps) {
  const { agent, busy, onSend, onInterrupt, loadFiles, skills, agentCommands, choices, menu, setMenu, seed, focusTick, onTextFlag, textareaRef } = props;
  const focusText = () => textareaRef.current?.focus();
  const text = useComposerText(textareaRef, { seed, focusTick, onTextFlag });
  const completion = useCompletion(text, { loadFiles, skills, agentCommands, focusText });

  const send = () => {
    const message = text.value.trim();
    if (!message) return;
    onSend(message);
    text.change("");
  };

  // Escape closes the completion, else the open menu, else stops the turn.
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (completion.onKey(e)) return;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (completion.shown) {
        completion.dismiss();
        return;
      }
      if (menu) {
        setMenu(null);
        return;
      }
      if (busy) onInterrupt();
      return;
    }
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };

  return (
    <div className="composer">
      <CompletionList completion={completion} agent={agent} />
      <div className="composer-box">
        <textarea
          ref={textareaRef}
          className="composer-text"
          rows={1}
          placeholder={T.placeholder}
          aria-label={T.messageLabel}
          value={text.value}
          onChange={(e) => text.change(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="composer-bar">
          <ComposerMenus choices={choices} menu={menu} setMenu={setMenu} focusText={focusText} />
          <span className="grow" />
          <SendButton busy={busy} canSend={!!text.value.trim()} onSend={send} onStop={onInterrupt} />
        </div>
      </div>
    </div>
  );
}
