// The composer's completion: the project's files after "@", the skills and the
// agent's commands after "/"; the rows the text's trigger asks for, the row
// the keys or the pointer mark, and the list drawn over the composer.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import type { AgentKind } from "../../../state/records";
import { applyPick, commandRows, completionTrigger, rankFiles, type CommandRow, type SkillEntry } from "../display";
import { T } from "../texts";
import { chatAgent, defaultAgent } from "../agents";
import { Sign } from "../../../ui/signs";
import type { ComposerText } from "./useComposerText";

type Rows = { kind: "@"; rows: string[]; loading: boolean; query: string } | { kind: "/"; rows: CommandRow[]; query: string };

export interface CompletionSources {
  /** The project's files for "@"; asked at most once per composer. */
  loadFiles: () => Promise<string[]>;
  skills: readonly SkillEntry[];
  agentCommands: readonly string[];
  /** Gives the text its focus back after a pick. */
  focusText: () => void;
}

export interface Completion {
  /** The rows shown, or null while no trigger asks for any (or the list was dismissed). */
  shown: Rows | null;
  /** The marked row. */
  current: number;
  mark: (row: number) => void;
  pick: (row: number) => void;
  dismiss: () => void;
  /** Arrows move the mark, Enter or Tab picks; true when the key was the list's. */
  onKey: (e: KeyboardEvent<HTMLTextAreaElement>) => boolean;
}

export function useCompletion(text: ComposerText, { loadFiles, skills, agentCommands, focusText }: CompletionSources): Completion {
  const [files, setFiles] = useState<string[] | null>(null);
  const filesAsked = useRef(false);
  // A dismissal and a marked row hold for the text they were made over.
  const [dismissedAt, setDismissedAt] = useState(-1);
  const [marked, setMarked] = useState({ at: 0, row: 0 });
  const { value, edits } = text;

  const trigger = completionTrigger(value);
  useEffect(() => {
    if (trigger?.kind !== "@" || filesAsked.current) return;
    filesAsked.current = true;
    loadFiles().then(
      (list) => setFiles(list),
      () => setFiles([]),
    );
  }, [trigger?.kind, loadFiles]);

  let shown: Rows | null = null;
  if (trigger && dismissedAt !== edits) {
    shown =
      trigger.kind === "@"
        ? { kind: "@", rows: files ? rankFiles(files, trigger.query) : [], loading: files === null, query: trigger.query }
        : { kind: "/", rows: commandRows(skills, agentCommands, trigger.query), query: trigger.query };
  }
  const rowCount = shown ? shown.rows.length : 0;
  const active = marked.at === edits ? marked.row : 0;
  const current = rowCount ? active % rowCount : 0;
  const mark = (row: number) => setMarked({ at: edits, row });

  const pick = (row: number) => {
    if (!shown || !trigger) return;
    const picked = shown.kind === "@" ? shown.rows[row] : shown.rows[row]?.command;
    if (picked === undefined) return;
    text.change(applyPick(value, trigger, picked));
    focusText();
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!shown || !rowCount || e.nativeEvent.isComposing) return false;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      mark((current + (e.key === "ArrowDown" ? 1 : rowCount - 1)) % rowCount);
      return true;
    }
    if ((e.key === "Enter" && !e.shiftKey) || e.key === "Tab") {
      e.preventDefault();
      pick(current);
      return true;
    }
    return false;
  };

  return { shown, current, mark, pick, dismiss: () => setDismissedAt(edits), onKey };
}

/** The list over the composer while it has rows to show. */
export function CompletionList({ completion, agent }: { completion: Completion; agent: AgentKind }) {
  const { shown, current, mark, pick } = completion;
  if (!shown) return null;
  // A row: hovering marks it, a click picks it and the text keeps its focus.
  const rowProps = (i: number) => ({
    type: "button" as const,
    role: "option",
    "aria-selected": i === current,
    className: "completion-row" + (i === current ? " active" : ""),
    onMouseEnter: () => mark(i),
    onMouseDown: (e: MouseEvent) => e.preventDefault(),
    onClick: () => pick(i),
  });
  const kind = chatAgent(agent) ?? defaultAgent;
  return (
    <div className="popup completion" role="listbox">
      {shown.kind === "@" && shown.loading ? (
        <div className="completion-empty">{T.loadingFiles}</div>
      ) : shown.rows.length === 0 ? (
        <div className="completion-empty">{T.noResults(shown.query)}</div>
      ) : shown.kind === "@" ? (
        shown.rows.map((path, i) => (
          <button key={path} {...rowProps(i)}>
            <Sign name="file" size={13} />
            <span className="completion-name">{path.slice(path.lastIndexOf("/") + 1)}</span>
            <span className="completion-detail mono">{path}</span>
          </button>
        ))
      ) : (
        shown.rows.map((row, i) => (
          <button key={row.command} {...rowProps(i)}>
            <span className="completion-name mono">/{row.command}</span>
            {row.detail ? <span className="completion-detail">{row.detail}</span> : null}
            {row.tag ? <span className="completion-tag">{row.tag}</span> : null}
          </button>
        ))
      )}
      <div className="completion-footer">{shown.kind === "@" ? T.filesFooter : kind.program === undefined ? T.skillsFooter : T.commandsFooter(kind.title)}</div>
    </div>
  );
}
