// The card of an agent's questions: one question at a time, its options and
// a free answer; once answered, a one-line summary.
import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { QuestionItem } from "../engine/types";
import { questionAnswers } from "../display";
import { T } from "../texts";
import { Sign } from "../../../ui/signs";
import { revealInView } from "./reveal";

export const PICK_ADVANCE_MS = 480;

interface Question {
  header?: string;
  question: string;
  options: { label: string; description?: string }[];
  multiSelect: boolean;
}

/** The questions of a card, read leniently. */
export function readQuestions(list: readonly unknown[]): Question[] {
  return list.map((q) => {
    const r = (q && typeof q === "object" ? q : {}) as Record<string, unknown>;
    const options = Array.isArray(r.options) ? r.options : [];
    return {
      header: typeof r.header === "string" ? r.header : undefined,
      question: typeof r.question === "string" ? r.question : "",
      options: options.map((o) => {
        const x = (o && typeof o === "object" ? o : {}) as Record<string, unknown>;
        return { label: typeof x.label === "string" ? x.label : String(o), description: typeof x.description === "string" ? x.description : undefined };
      }),
      multiSelect: r.multiSelect === true,
    };
  });
}

export const QuestionCard = memo(function QuestionCard({
  item,
  onAnswer,
}: {
  item: QuestionItem;
  onAnswer: (item: QuestionItem, answers: Record<string, string>) => void;
}) {
  const questions = readQuestions(item.questions);
  const n = questions.length;
  const [index, setIndex] = useState(0);
  const [picks, setPicks] = useState<string[][]>(() => questions.map(() => []));
  const [free, setFree] = useState<string[]>(() => questions.map(() => ""));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const cardRef = useRef<HTMLDivElement>(null);
  const shownStep = useRef(index);
  // Every step comes into sight as the first does. The option that held the keyboard went with
  // its step: the new step's first option takes it, so that the keyboard stays on the card (left
  // to itself, the engine hands it elsewhere and may scroll the transcript away).
  useLayoutEffect(() => {
    if (shownStep.current === index) return;
    shownStep.current = index;
    const card = cardRef.current;
    if (!card) return;
    const active = document.activeElement;
    if (!active || active === document.body) card.querySelector<HTMLElement>(".question-option, .question-free")?.focus({ preventScroll: true });
    revealInView(card);
  }, [index]);

  if (item.answers) {
    const values = Object.values(item.answers);
    return (
      <div className="chat-item item-question decided" data-item-id={item.id}>
        <Sign name="check" size={13} />
        <span>{values.length ? T.answeredWith(values) : T.answered}</span>
      </div>
    );
  }
  if (!n) return null;

  const send = (p = picks, f = free) => onAnswer(item, questionAnswers(questions, p, f));
  const forward = (p = picks, f = free) => {
    if (index < n - 1) setIndex(index + 1);
    else send(p, f);
  };
  const q = questions[Math.min(index, n - 1)];
  const mine = picks[index] ?? [];
  const ready = mine.length > 0 || (free[index] ?? "").trim() !== "";
  const last = index === n - 1;

  const pick = (label: string) => {
    if (timer.current) clearTimeout(timer.current);
    if (q.multiSelect) {
      const next = picks.map((p, i) => (i === index ? (p.includes(label) ? p.filter((x) => x !== label) : [...p, label]) : p));
      setPicks(next);
      return;
    }
    const nextPicks = picks.map((p, i) => (i === index ? [label] : p));
    const nextFree = free.map((f, i) => (i === index ? "" : f));
    setPicks(nextPicks);
    setFree(nextFree);
    const at = index;
    timer.current = setTimeout(() => {
      if (at < n - 1) setIndex(at + 1);
      else send(nextPicks, nextFree);
    }, PICK_ADVANCE_MS);
  };
  const type = (text: string) => {
    setFree(free.map((f, i) => (i === index ? text : f)));
    if (!q.multiSelect && text) setPicks(picks.map((p, i) => (i === index ? [] : p)));
  };

  return (
    <div className="chat-item item-question card" data-item-id={item.id} ref={cardRef}>
      <div className="question-slide" key={index}>
        {q.header ? <div className="question-header">{q.header}</div> : null}
        <div className="question-text">{q.question}</div>
        <div className="question-options" role={q.multiSelect ? "group" : "radiogroup"}>
          {q.options.map((o) => {
            const on = mine.includes(o.label);
            return (
              <button
                key={o.label}
                type="button"
                role={q.multiSelect ? "checkbox" : "radio"}
                aria-checked={on}
                className={"question-option" + (on ? " picked" : "")}
                onClick={() => pick(o.label)}
              >
                <span className="option-label">{o.label}</span>
                {o.description ? <span className="option-description">{o.description}</span> : null}
              </button>
            );
          })}
        </div>
        <input
          className="field question-free"
          placeholder={T.otherAnswer}
          aria-label={T.customAnswer}
          value={free[index] ?? ""}
          onChange={(e) => type(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) {
              e.preventDefault();
              if (ready && !e.repeat) forward();
            }
          }}
        />
      </div>
      <div className="question-footer">
        <button type="button" className="btn-icon" aria-label={T.prevQuestion} disabled={index === 0} onClick={() => setIndex(index - 1)}>
          <Sign name="chevronLeft" size={14} />
        </button>
        <span className="question-counter">
          <span className="roll" key={index}>
            {index + 1}
          </span>{" "}
          / {n}
        </span>
        <button type="button" className="btn-icon" aria-label={T.nextQuestion} disabled={last} onClick={() => setIndex(index + 1)}>
          <Sign name="chevronRight" size={14} />
        </button>
        <span className="grow" />
        <button type="button" className="btn-quiet" onClick={() => forward()}>
          {T.skip}
        </button>
        <button type="button" className="btn-accent" disabled={!ready} onClick={() => forward()}>
          {last ? T.send : T.continue}
        </button>
      </div>
    </div>
  );
});
