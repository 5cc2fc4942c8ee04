// "Modelos locales": the Ollama server's address and state, and its models
// with their tools chip and the default model.
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { useServices, useWorkspace, useWorkspaceApi } from "../../ui/services";
import {
  DEFAULT_OLLAMA_ADDRESS,
  OLLAMA_ROW,
  formatModelSize,
  lacksTools,
  modelCount,
  normalizeOllamaAddress,
  ollamaState,
  pickDefaultModel,
  type KnownModel,
} from "./agents";
import { AgentIcon } from "../chat/agents/AgentIcon";
import { localModelAgent } from "../chat/agents";
import { SectionHeading } from "../../ui/blocks";
import { LineIcon } from "../../ui/icons";
import { CHAT_ONLY_TIP, OLLAMA_NOTE_BEFORE, OLLAMA_SERVE, TOOLS_TIP } from "./texts";
import { FailureText } from "../../ui/Failure";
import { failureLine } from "../../lib/failures";

/** The section's icon in the settings' column. */
export const ChipIcon = () => (
  <LineIcon>
    <rect x="6" y="6" width="12" height="12" rx="2" />
    <rect x="9.5" y="9.5" width="5" height="5" rx="1" />
    <path d="M9 2.5v3.5M15 2.5v3.5M9 18v3.5M15 18v3.5M2.5 9h3.5M2.5 15h3.5M18 9h3.5M18 15h3.5" />
  </LineIcon>
);

export function LocalModelsSection() {
  const { readiness } = useServices();
  const ws = useWorkspaceApi();
  const ollama = useWorkspace((s) => s.settings.ollama);
  const current = ollama?.url?.trim() ? ollama.url.trim() : DEFAULT_OLLAMA_ADDRESS;
  const entry = useStore(readiness.store, (s) => s.ollama);
  const [field, setField] = useState(current);
  useEffect(() => setField(current), [current]);
  useEffect(() => readiness.refreshOllama(), []);

  const status = entry?.status;
  const state = ollamaState(status);
  const row = OLLAMA_ROW[state];
  const checking = !!entry?.checking;
  const detail =
    state === "ready" || state === "no-models"
      ? [status?.version ? "v" + status.version : null, modelCount(status?.models.length ?? 0)].filter(Boolean).join(" · ")
      : status?.error || status?.detail || "";
  const line = detail ? failureLine(detail) : "Modelos locales con el agente de Velto";
  const models = status?.models ?? [];
  const listed = (name: string | undefined) => !!name && models.some((m) => m.name === name);
  const defaultModel = listed(ollama?.model) ? ollama!.model! : pickDefaultModel(models, ollama?.model);

  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    if (checking) return;
    const url = normalizeOllamaAddress(field);
    setField(url);
    ws.getState().updateSettings({ ollama: { ...(ws.getState().settings.ollama ?? {}), url } });
    void readiness.checkOllama(url);
  };
  const makeDefault = (m: KnownModel) => ws.getState().updateSettings({ ollama: { ...(ws.getState().settings.ollama ?? {}), model: m.name } });

  return (
    <>
      <SectionHeading>Servidor</SectionHeading>
      <div className="settings-card">
        <div className="settings-agent-row" data-state={state}>
          <AgentIcon agent={localModelAgent.id} size={22} />
          <div className="settings-agent-text" title={detail || line}>
            <div className="settings-agent-name">
              Ollama <span className={"settings-state tone-" + row.tone}>{row.label}</span>
            </div>
            <div className="settings-agent-detail">{line}</div>
            {state !== "ready" && state !== "no-models" && detail ? <FailureText text={detail} lead={false} /> : null}
          </div>
        </div>
        <form className="settings-address" onSubmit={submit}>
          <input
            className="settings-field"
            aria-label="Servidor Ollama"
            placeholder={DEFAULT_OLLAMA_ADDRESS}
            spellCheck={false}
            value={field}
            onChange={(e) => setField(e.target.value)}
          />
          <button type="submit" className="settings-btn" disabled={checking}>
            {field.trim() === current ? "Comprobar" : "Guardar"}
          </button>
        </form>
      </div>
      <p className="settings-note">
        {OLLAMA_NOTE_BEFORE}
        <code className="settings-code">{OLLAMA_SERVE}</code>.
      </p>
      {models.length ? (
        <>
          <SectionHeading>Modelos</SectionHeading>
          <div className="settings-card">
            {models.map((m) => {
              const chip = !m.capabilities ? "…" : lacksTools(m) ? "Solo chat" : "Herramientas";
              const facts = [m.parameterSize, formatModelSize(m.size), m.family].filter(Boolean).join(" · ");
              return (
                <div key={m.name} className="settings-model-row" data-model={m.name}>
                  <div className="settings-agent-text">
                    <div className="settings-model-name">{m.name}</div>
                    {facts ? <div className="settings-agent-detail">{facts}</div> : null}
                  </div>
                  <span
                    className={"settings-chip" + (chip === "Herramientas" ? " tone-green" : " tone-faint")}
                    title={chip === "Solo chat" ? CHAT_ONLY_TIP : TOOLS_TIP}
                  >
                    {chip}
                  </span>
                  {m.name === defaultModel ? (
                    <span className="settings-default">Predeterminado</span>
                  ) : (
                    <button className="settings-btn quiet" onClick={() => makeDefault(m)}>
                      Usar por defecto
                    </button>
                  )}
                </div>
              );
            })}
          </div>
        </>
      ) : null}
    </>
  );
}
