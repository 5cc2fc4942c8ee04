// The composer: a growing text area with "@" and "/" completion, the mode and
// model menus, and the send or stop button.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import type { AgentKind } from "../../../state/records";
import { modelLabel } from "../format";
import { applyPick, checkedKey, commandRows, completionTrigger, rankFiles, type CommandRow, type SkillEntry } from "../display";
import { T, type MenuEntry } from "../texts";
import { chatAgent, defaultAgent } from "../agents";
import { Sign } from "../../../ui/signs";
import { useOutsidePress } from "./usePopover";

export type ComposerMenu = "mode" | "model";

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
  modes: readonly MenuEntry[];
  mode: string | undefined;
  onMode: (mode: string) => void;
  models: readonly MenuEntry[];
  model: string | undefined;
  onModel: (model: string) => void;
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

type Completion =
  | { kind: "@"; rows: string[]; loading: boolean; query: string }
  | { kind: "/"; rows: CommandRow[]; query: string };

const MENU_WIDTH = 224;
const MIN_HEIGHT = 36;
const MAX_HEIGHT = 180;

export function Composer(props: ComposerProps) {
  const { agent, busy, onSend, onInterrupt, loadFiles, skills, agentCommands, modes, mode, onMode, models, model, onModel, menu, setMenu, seed, focusTick, onTextFlag, textareaRef } = props;
  const [value, setValue] = useState("");
  const [files, setFiles] = useState<string[] | null>(null);
  const filesAsked = useRef(false);
  const [dismissed, setDismissed] = useState(false);
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);

  // The area fits its text, and while empty its placeholder, however the group's width wraps them.
  const grow = useCallback(() => {
    const ta = textareaRef.current;
    if (!ta) return;
    ta.style.height = "auto";
    let needed = ta.scrollHeight;
    if (ta.value === "" && ta.placeholder) {
      ta.value = ta.placeholder;
      needed = ta.scrollHeight;
      ta.value = "";
    }
    ta.style.height = Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, needed)) + "px";
  }, [textareaRef]);
  useLayoutEffect(grow, [value, grow]);
  useEffect(() => {
    const ta = textareaRef.current;
    if (!ta) return;
    let width = ta.clientWidth;
    const watch = new ResizeObserver(() => {
      if (ta.clientWidth === width) return;
      width = ta.clientWidth;
      grow();
    });
    watch.observe(ta);
    return () => watch.disconnect();
  }, [textareaRef, grow]);

  const change = (next: string) => {
    setValue(next);
    setDismissed(false);
    setActive(0);
    onTextFlag(next.length > 0);
  };

  useEffect(() => {
    if (!seed) return;
    change(seed.text);
    requestAnimationFrame(() => {
      const ta = textareaRef.current;
      if (!ta) return;
      ta.focus();
      ta.setSelectionRange(seed.text.length, seed.text.length);
    });
    // Only when a new seed arrives.
  }, [seed?.n]);

  useEffect(() => {
    if (focusTick) textareaRef.current?.focus({ preventScroll: true });
  }, [focusTick, textareaRef]);

  const trigger = completionTrigger(value);
  useEffect(() => {
    if (trigger?.kind !== "@" || filesAsked.current) return;
    filesAsked.current = true;
    loadFiles().then(
      (list) => setFiles(list),
      () => setFiles([]),
    );
  }, [trigger?.kind, loadFiles]);

  let completion: Completion | null = null;
  if (trigger && !dismissed) {
    completion =
      trigger.kind === "@"
        ? { kind: "@", rows: files ? rankFiles(files, trigger.query) : [], loading: files === null, query: trigger.query }
        : { kind: "/", rows: commandRows(skills, agentCommands, trigger.query), query: trigger.query };
  }
  const rowCount = completion ? completion.rows.length : 0;
  const current = rowCount ? active % rowCount : 0;

  const pick = (index: number) => {
    if (!completion || !trigger) return;
    const text = completion.kind === "@" ? completion.rows[index] : completion.rows[index]?.command;
    if (text === undefined) return;
    change(applyPick(value, trigger, text));
    textareaRef.current?.focus();
  };

  const send = () => {
    const text = value.trim();
    if (!text) return;
    onSend(text);
    change("");
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const composing = e.nativeEvent.isComposing;
    if (completion && rowCount && !composing) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        setActive((current + (e.key === "ArrowDown" ? 1 : rowCount - 1)) % rowCount);
        return;
      }
      if ((e.key === "Enter" && !e.shiftKey) || e.key === "Tab") {
        e.preventDefault();
        pick(current);
        return;
      }
    }
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (completion) {
        setDismissed(true);
        return;
      }
      if (menu) {
        setMenu(null);
        return;
      }
      if (busy) onInterrupt();
      return;
    }
    if (e.key === "Enter" && !e.shiftKey && !composing) {
      e.preventDefault();
      send();
    }
  };

  const modeEntry = modes.find((m) => m.key === mode);
  const modelEntry = models.find((m) => m.key === (model ?? ""));
  const modelChecked = checkedKey(models, model ?? "");
  // A row of the completion list: hovering marks it, a click picks it and the text keeps its focus.
  const rowProps = (i: number) => ({
    type: "button" as const,
    role: "option",
    "aria-selected": i === current,
    className: "completion-row" + (i === current ? " active" : ""),
    onMouseEnter: () => setActive(i),
    onMouseDown: (e: MouseEvent) => e.preventDefault(),
    onClick: () => pick(i),
  });
  const placeMenu = (which: ComposerMenu) => (menu === which ? null : which);
  // The mode and model menus: one open at a time; a pick closes it and gives the text its focus back.
  const menuProps = (which: ComposerMenu, apply: (key: string) => void) => ({
    open: menu === which,
    onToggle: () => setMenu(placeMenu(which)),
    close: () => setMenu(null),
    onPick: (key: string) => {
      setMenu(null);
      apply(key);
      textareaRef.current?.focus();
    },
  });

  return (
    <div className="composer" ref={root}>
      {completion ? (
        <div className="popup completion" role="listbox">
          {completion.kind === "@" && completion.loading ? (
            <div className="completion-empty">{T.loadingFiles}</div>
          ) : rowCount === 0 ? (
            <div className="completion-empty">{T.noResults(completion.query)}</div>
          ) : completion.kind === "@" ? (
            completion.rows.map((path, i) => (
              <button
                key={path}
                {...rowProps(i)}
              >
                <Sign name="file" size={13} />
                <span className="completion-name">{path.slice(path.lastIndexOf("/") + 1)}</span>
                <span className="completion-detail mono">{path}</span>
              </button>
            ))
          ) : (
            completion.rows.map((row, i) => (
              <button
                key={row.command}
                {...rowProps(i)}
              >
                <span className="completion-name mono">/{row.command}</span>
                {row.detail ? <span className="completion-detail">{row.detail}</span> : null}
                {row.tag ? <span className="completion-tag">{row.tag}</span> : null}
              </button>
            ))
          )}
          <div className="completion-footer">
            {completion.kind === "@" ? T.filesFooter : (chatAgent(agent) ?? defaultAgent).program === undefined ? T.skillsFooter : T.commandsFooter((chatAgent(agent) ?? defaultAgent).title)}
          </div>
        </div>
      ) : null}
      <div className="composer-box">
        <textarea
          ref={textareaRef}
          className="composer-text"
          rows={1}
          placeholder={T.placeholder}
          aria-label={T.messageLabel}
          value={value}
          onChange={(e) => change(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="composer-bar">
          <MenuButton
            label={modeEntry ? modeEntry.name : T.modeFallback}
            tip={T.modeTip}
            warn={(mode ?? "manual") !== "manual"}
            entries={modes}
            checked={mode}
            icon="shield"
            {...menuProps("mode", onMode)}
          />
          <MenuButton
            label={modelEntry ? modelEntry.name : modelLabel(model)}
            tip={T.modelTip}
            entries={models}
            checked={modelChecked}
            icon="spark"
            {...menuProps("model", onModel)}
          />
          <span className="grow" />
          {busy ? (
            <button type="button" className="send-btn stop" title={T.stopTip} onClick={onInterrupt}>
              <Sign name="stop" size={12} />
              {T.stop}
            </button>
          ) : (
            <button type="button" className="send-btn" disabled={!value.trim()} onClick={send}>
              <Sign name="up" size={13} />
              {T.sendBtn}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

function MenuButton({
  label,
  tip,
  warn,
  open,
  onToggle,
  close,
  entries,
  checked,
  onPick,
  icon,
}: {
  label: string;
  tip: string;
  warn?: boolean;
  open: boolean;
  onToggle: () => void;
  close: () => void;
  entries: readonly MenuEntry[];
  checked: string | undefined;
  onPick: (key: string) => void;
  icon: "shield" | "spark";
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: 0, width: MENU_WIDTH });
  useOutsidePress(open, ref, close);
  useLayoutEffect(() => {
    if (!open || !ref.current) return;
    // Keep the menu within the composer: its left edge, and in a composer narrower than the menu its width.
    const composer = ref.current.closest(".composer") as HTMLElement | null;
    if (!composer) return;
    const c = composer.getBoundingClientRect();
    const b = ref.current.getBoundingClientRect();
    const width = Math.min(MENU_WIDTH, c.width);
    const want = Math.min(b.left, c.right - width);
    setPlace({ left: Math.max(c.left, want) - b.left, width });
  }, [open]);
  return (
    <div className="menu-wrap" ref={ref}>
      <button type="button" className={"bar-btn" + (warn ? " warn" : "")} title={tip} aria-expanded={open} onClick={onToggle}>
        <Sign name={icon} size={13} />
        <span className="bar-label">{label}</span>
        <Sign name="chevronDown" size={11} />
      </button>
      {open ? (
        <ul className="popup bar-menu" role="menu" style={place}>
          {entries.map((e) => (
            <li key={e.key}>
              <button type="button" role="menuitemradio" aria-checked={e.key === checked} className="menu-row" onClick={() => onPick(e.key)}>
                <span className="menu-name">{e.name}</span>
                <span className="menu-tag">{e.tag}</span>
                {e.key === checked ? (
                  <span className="menu-check">
                    <Sign name="check" size={13} />
                  </span>
                ) : null}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
