// The start screen of a chat tab: the mascot, the project, the agent picker,
// the composer (or the card of an agent that is not ready), suggestions and
// the project's past conversations.
import { useMemo, useState, type ReactNode } from "react";
import { Avatar } from "../../../ui/Avatar";
import type { AgentKind, ChatRecord, Project } from "../../../state/records";
import { ageShort, dayGroup, shortFolder, type DayGroup } from "../format";
import { T } from "../texts";
import type { Readiness } from "../services";
import { Sign } from "../../../ui/signs";
import { AgentIcon } from "../agents/AgentIcon";
import { chatAgent, defaultAgent } from "../agents";
import { Mascot, type Mood } from "./Mascot";

const GROUP_ORDER: DayGroup[] = ["today", "yesterday", "week", "before"];
const SHOWN_ROWS = 4;

export interface PickerCard {
  agent: AgentKind;
  readiness: Readiness | null;
}

export function StartScreen({
  mood,
  project,
  remote,
  machineName,
  cwd,
  picker,
  picked,
  onPick,
  where,
  composer,
  onSuggest,
  records,
  onResume,
  onRemove,
  now,
}: {
  mood: Mood;
  project: Project | undefined;
  remote: boolean;
  machineName: string;
  cwd: string;
  /** The picker's cards while the tab has no agent; null once it has one. */
  picker: PickerCard[] | null;
  picked: AgentKind;
  onPick: (agent: AgentKind) => void;
  /** Where claude runs, for a remote project with claude picked. */
  where: { remoteName: string; localName: string; here: boolean; onChange: (here: boolean) => void } | null;
  composer: ReactNode;
  onSuggest: (text: string) => void;
  records: ChatRecord[];
  onResume: (record: ChatRecord) => void;
  onRemove: (record: ChatRecord) => void;
  now: number;
}) {
  return (
    <div className="start-screen">
      <div className="start-column">
        <Mascot mood={mood} size={96} />
        <div className="start-project">
          <Avatar title={project?.name ?? "?"} color={project?.color} size={22} />
          <h2 className="start-title">{T.whatDo(project?.name ?? T.thisProject)}</h2>
        </div>
        <div className="start-machine">
          <Sign name={remote ? "server" : "laptop"} size={13} />
          <span>{machineName}</span>
          <span>·</span>
          <span className="mono">{shortFolder(cwd)}</span>
        </div>
        {picker ? (
          <div className="agent-picker" role="radiogroup" aria-label={T.pickerLabel}>
            {picker.map((card) => (
              <button
                key={card.agent}
                type="button"
                role="radio"
                aria-checked={card.agent === picked}
                className={"agent-card choice" + (card.agent === picked ? " selected" : "")}
                onClick={() => onPick(card.agent)}
              >
                <span className="agent-card-top">
                  <AgentIcon agent={card.agent} size={28} />
                  <span className={"radio-mark" + (card.agent === picked ? " on" : "")}>{card.agent === picked ? <Sign name="check" size={10} stroke={3} /> : null}</span>
                </span>
                <span className="agent-card-name">{(chatAgent(card.agent) ?? defaultAgent).title}</span>
                {card.readiness ? (
                  <span className="agent-card-status">
                    <span className={"status-dot tone-" + card.readiness.tone + (card.readiness.state === "checking" ? " blinking" : "")} />
                    {card.readiness.line}
                  </span>
                ) : null}
              </button>
            ))}
          </div>
        ) : null}
        {where ? (
          <div className="where-line">
            <span>{T.runClaudeOn}</span>
            <div className="where-switch" role="radiogroup" aria-label={T.whereSwitch}>
              <button type="button" role="radio" aria-checked={!where.here} className={!where.here ? "on" : ""} onClick={() => where.onChange(false)}>
                {where.remoteName}
              </button>
              <button type="button" role="radio" aria-checked={where.here} className={where.here ? "on" : ""} onClick={() => where.onChange(true)}>
                {where.localName}
              </button>
            </div>
            <span className="where-note">{where.here ? T.hereYes(where.remoteName) : T.hereNo(where.remoteName)}</span>
          </div>
        ) : null}
        <div className="start-composer">{composer}</div>
        <div className="suggestions">
          {T.suggestions.map((s) => (
            <button key={s.chip} type="button" className="suggestion" onClick={() => onSuggest(s.text)}>
              {s.chip}
            </button>
          ))}
        </div>
        <Conversations records={records} onResume={onResume} onRemove={onRemove} now={now} />
      </div>
    </div>
  );
}

function Conversations({
  records,
  onResume,
  onRemove,
  now,
}: {
  records: ChatRecord[];
  onResume: (record: ChatRecord) => void;
  onRemove: (record: ChatRecord) => void;
  now: number;
}) {
  const [all, setAll] = useState(false);
  const [query, setQuery] = useState("");
  const q = query.trim().toLowerCase();
  const shown = useMemo(() => {
    if (!all) return records.slice(0, SHOWN_ROWS);
    return q ? records.filter((r) => (r.title || T.untitled).toLowerCase().includes(q)) : records;
  }, [records, all, q]);
  const groups = useMemo(() => {
    const by = new Map<DayGroup, ChatRecord[]>();
    for (const r of shown) {
      const g = dayGroup(r.updatedAt, now);
      by.set(g, [...(by.get(g) ?? []), r]);
    }
    return GROUP_ORDER.filter((g) => by.has(g)).map((g) => ({ group: g, rows: by.get(g)! }));
  }, [shown, now]);
  let row = 0;
  return (
    <section className="conversations">
      <div className="conversations-head">
        <span className="conversations-title">{T.conversations}</span>
        <span className="conversations-count">{records.length}</span>
        <span className="grow" />
        {records.length > SHOWN_ROWS ? (
          <button type="button" className="link-btn" onClick={() => setAll(!all)}>
            {all ? T.seeLess : T.seeAll}
          </button>
        ) : null}
      </div>
      {all ? <input className="field conversations-search" placeholder={T.search} aria-label={T.search} value={query} onChange={(e) => setQuery(e.target.value)} /> : null}
      {!records.length ? (
        <p className="conversations-empty">{T.noRecords}</p>
      ) : !shown.length ? (
        <p className="conversations-empty">{T.noMatches(query.trim())}</p>
      ) : (
        groups.map(({ group, rows }) => (
          <div key={group} className="conversation-group">
            <div className="conversation-group-title">{T.groups[group]}</div>
            {rows.map((r) => {
              const delay = Math.min(240, 30 * row++);
              const title = r.title || T.untitled;
              return (
                <div key={r.sessionId} className="conversation-row" style={{ animationDelay: `${delay}ms` }}>
                  <button type="button" className="conversation-open" aria-label={T.resumeRow(title)} onClick={() => onResume(r)}>
                    <AgentIcon agent={r.agent ?? defaultAgent.id} size={18} />
                    <span className="conversation-title">{title}</span>
                    <span className="conversation-age">{ageShort(Math.max(0, now - r.updatedAt))}</span>
                    <span className="conversation-resume">
                      {T.resume} <Sign name="arrow" size={12} />
                    </span>
                  </button>
                  <button type="button" className="row-remove" aria-label={T.removeRecord} title={T.removeRecord} onClick={() => onRemove(r)}>
                    ×
                  </button>
                </div>
              );
            })}
          </div>
        ))
      )}
    </section>
  );
}
