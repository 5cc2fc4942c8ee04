// "Skills": the built-in skills and those that agents made, with their
// command, description and details; an agent's skill can be deleted after
// the native confirmation.
import { useEffect } from "react";
import { useStore } from "zustand";
import { confirm } from "../../lib/shell";
import { skills } from "../skills/instance";
import type { Skill } from "../skills/rules";
import { SectionHeading, WithCode } from "./blocks";

export function SkillsSection() {
  const list = useStore(skills.store, (s) => s.skills);
  useEffect(() => {
    skills.loadSkills().catch(() => {});
  }, []);
  const visible = list.filter((s) => !s.hidden);
  const builtin = visible.filter((s) => s.builtin);
  const made = visible.filter((s) => !s.builtin);
  return (
    <>
      <SectionHeading>Incluidas</SectionHeading>
      <div className="settings-skills">
        {builtin.map((s) => (
          <SkillCard key={s.id} skill={s} />
        ))}
      </div>
      <SectionHeading>Creadas por agentes</SectionHeading>
      {made.length ? (
        <div className="settings-skills">
          {made.map((s) => (
            <SkillCard key={s.id} skill={s} />
          ))}
        </div>
      ) : (
        <p className="settings-note settings-empty">
          Todavía no hay ninguna. Pide a cualquier agente «crea una skill para…»; también te lo propondrá cuando vea algo que valga la pena guardar.
        </p>
      )}
      <p className="settings-note">
        <WithCode text="Velto guarda las skills y las copia a `~/.velto/skills` de cada equipo cuando hacen falta; los agentes las leen de ahí." />
      </p>
    </>
  );
}

function SkillCard({ skill }: { skill: Skill }) {
  const remove = async () => {
    const ok = await confirm(`¿Borrar la skill «${skill.id}»? Se quita de Velto; los equipos la pierden en la próxima instalación.`, {
      title: "Borrar skill",
      kind: "warning",
      okLabel: "Borrar",
    }).catch(() => false);
    if (ok) await skills.deleteSkill(skill.id).catch(() => {});
  };
  return (
    <div className="settings-card settings-skill" data-skill={skill.id}>
      <div className="settings-skill-head">
        <span className="settings-skill-icon">{skill.builtin ? <BlocksIcon /> : <SparkIcon />}</span>
        <span className="settings-skill-name">{skill.name}</span>
        {skill.name !== skill.command ? <span className="settings-chip">/{skill.command}</span> : null}
        <span className="grow" />
        {!skill.builtin ? (
          <button className="settings-btn quiet danger" aria-label={`Borrar la skill ${skill.id}`} onClick={() => void remove()}>
            Borrar
          </button>
        ) : null}
      </div>
      {skill.description ? <p className="settings-skill-description">{skill.description}</p> : null}
      {skill.example || skill.needs || skill.credit ? (
        <dl className="settings-skill-facts">
          {skill.example ? (
            <>
              <dt>Ejemplo</dt>
              <dd>
                <code className="settings-code">{skill.example}</code>
              </dd>
            </>
          ) : null}
          {skill.needs ? (
            <>
              <dt>Necesita</dt>
              <dd>{skill.needs}</dd>
            </>
          ) : null}
          {skill.credit ? (
            <>
              <dt>Autor</dt>
              <dd>
                {skill.credit.author} · licencia {skill.credit.license}
              </dd>
            </>
          ) : null}
        </dl>
      ) : null}
    </div>
  );
}

const BlocksIcon = () => (
  <svg width={16} height={16} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <rect x="3" y="3" width="7" height="7" rx="1.5" />
    <rect x="14" y="3" width="7" height="7" rx="1.5" />
    <rect x="8.5" y="14" width="7" height="7" rx="1.5" />
    <path d="M6.5 10v2h11v-2M12 12v2" />
  </svg>
);

const SparkIcon = () => (
  <svg width={16} height={16} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <path d="M12 3.5l2.6 5.3 5.8.8-4.2 4.1 1 5.8-5.2-2.7-5.2 2.7 1-5.8-4.2-4.1 5.8-.8z" />
  </svg>
);
