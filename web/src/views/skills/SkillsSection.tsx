// The settings section "Skills": the built-in skills and the ones agents
// made, each as a card; an agent-made skill can be deleted after the
// native confirmation.
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { confirm } from "../../lib/shell";
import { useServices } from "../../ui/services";
import { SectionHeading, WithCode } from "../../ui/blocks";
import { LineIcon } from "../../ui/icons";
import { T, type Skill } from "./display";
import { visibleSkills } from "./requests";
import "./skills.css";

/** The section's icon in the settings' column. */
export const SkillsIcon = () => (
  <LineIcon>
    <path d="M12 3.5l2.6 5.3 5.8.8-4.2 4.1 1 5.8-5.2-2.7-5.2 2.7 1-5.8-4.2-4.1 5.8-.8z" />
  </LineIcon>
);

const BlocksIcon = () => (
  <LineIcon size={18}>
    <rect x="3" y="3" width="7" height="6" rx="1.5" />
    <rect x="14" y="3" width="7" height="6" rx="1.5" />
    <rect x="8.5" y="15" width="7" height="6" rx="1.5" />
    <path d="M6.5 9v3h11V9M12 12v3" />
  </LineIcon>
);

const StarIcon = () => (
  <LineIcon size={18}>
    <path d="M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8-5.2-2.7-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z" />
  </LineIcon>
);

function SkillCard({ skill, busy, onDelete }: { skill: Skill; busy: boolean; onDelete: (skill: Skill) => void }) {
  return (
    <div className="settings-card skill-card" data-skill-id={skill.id}>
      <div className="skill-card-head">
        <span className={"skill-card-icon" + (skill.builtin ? " builtin" : "")}>{skill.builtin ? <BlocksIcon /> : <StarIcon />}</span>
        <div className="skill-card-text">
          <div className="skill-card-title">
            <span className="skill-card-name">{skill.name}</span>
            {skill.name !== skill.command ? <span className="skill-chip">/{skill.command}</span> : null}
          </div>
          {skill.description ? <p className="skill-card-description">{skill.description}</p> : null}
        </div>
        {!skill.builtin ? (
          <button type="button" className="settings-btn quiet danger skill-delete" aria-label={T.removeLabel(skill.id)} disabled={busy} onClick={() => onDelete(skill)}>
            {T.remove}
          </button>
        ) : null}
      </div>
      {skill.example || skill.needs || skill.credit ? (
        <dl className="skill-card-facts">
          {skill.example ? (
            <div>
              <dt>{T.example}</dt>
              <dd>
                <code className="settings-code">{skill.example}</code>
              </dd>
            </div>
          ) : null}
          {skill.needs ? (
            <div>
              <dt>{T.needs}</dt>
              <dd>{skill.needs}</dd>
            </div>
          ) : null}
          {skill.credit ? (
            <div>
              <dt>{T.author}</dt>
              <dd>{T.credit(skill.credit.author, skill.credit.license)}</dd>
            </div>
          ) : null}
        </dl>
      ) : null}
    </div>
  );
}

/** Asks in the native dialog; true when the user confirms. */
const askDelete = (skill: Skill) =>
  confirm(T.confirmText(skill.name), { title: T.confirmTitle, kind: "warning", okLabel: T.remove, cancelLabel: "Cancelar" }).catch(() => false);

export function SkillsSection() {
  const { skills } = useServices();
  const list = useStore(skills.store, (s) => s.skills);
  const [busy, setBusy] = useState<string | null>(null);
  useEffect(() => {
    skills.loadSkills().catch(() => {});
  }, [skills]);
  const shown = visibleSkills(list);
  const builtin = shown.filter((s) => s.builtin);
  const own = shown.filter((s) => !s.builtin);
  const onDelete = async (skill: Skill) => {
    if (busy) return;
    setBusy(skill.id);
    try {
      if (await askDelete(skill)) await skills.deleteSkill(skill.id).catch(() => {});
    } finally {
      setBusy(null);
    }
  };
  return (
    <div className="skills-section">
      <SectionHeading>{T.builtinGroup}</SectionHeading>
      <div className="skill-cards">
        {builtin.map((s) => (
          <SkillCard key={s.id} skill={s} busy={busy === s.id} onDelete={onDelete} />
        ))}
      </div>
      <SectionHeading>{T.ownGroup}</SectionHeading>
      <div className="skill-cards">
        {own.length ? own.map((s) => <SkillCard key={s.id} skill={s} busy={busy === s.id} onDelete={onDelete} />) : <p className="skill-none">{T.noneYet}</p>}
      </div>
      <p className="settings-note">
        <WithCode text={T.storeNote} />
      </p>
    </div>
  );
}
