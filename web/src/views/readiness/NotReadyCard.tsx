// The card a new chat shows in place of its composer while the chosen agent
// cannot start: its program not installed, logged out or unreachable, or
// no Ollama server with models for the local agent.
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { useServices, useWorkspace, useWorkspaceApi } from "../../ui/services";
import { LOCAL_MACHINE, type AgentKind, type Project } from "../../state/records";
import { WithCode } from "../../ui/blocks";
import { AgentIcon } from "../chat/agents/AgentIcon";
import { chatAgent, defaultAgent } from "../chat/agents";
import {
  OLLAMA_PULL,
  SUGGESTED_MODEL,
  agentState,
  isLocalAddress,
  normalizeOllamaAddress,
  ollamaInstallCommand,
  ollamaState,
  shownAddress,
  statusKey,
  type ProcessAgent,
} from "./agents";
import { actionCommand } from "./status";
import { CHECKING, OLLAMA_SERVE, RECHECK } from "./texts";
import { cachedOs } from "../../lib/connection";
import { failureLine } from "../../lib/failures";
import { FailureText } from "../../ui/Failure";
import "./readiness.css";

export interface NotReadyCardProps {
  agent: AgentKind;
  machineId: string;
  project: Project | undefined;
  here: boolean;
}

export function NotReadyCard(props: NotReadyCardProps) {
  return (chatAgent(props.agent) ?? defaultAgent).localModels ? <OllamaCard agent={props.agent} project={props.project} /> : <AgentCard {...props} agent={props.agent} />;
}

function AgentCard({ agent, machineId, project, here }: NotReadyCardProps & { agent: ProcessAgent }) {
  const { readiness } = useServices();
  const entry = useStore(readiness.store, (s) => s.agents[statusKey(machineId, agent)]);
  const machine = useWorkspace((s) => s.machines.find((m) => m.id === machineId));
  const localName = useWorkspace((s) => s.localName);
  const state = agentState(entry?.status);
  const d = chatAgent(agent) ?? defaultAgent;
  const remote = machineId !== LOCAL_MACHINE;
  const where = remote ? (machine?.name ?? "el equipo remoto") : localName;
  const r = machine && remote ? { target: machine.target, port: machine.port ?? null } : null;
  const checking = !!entry?.checking;
  let title = "";
  let text = "";
  let extra: string | null = null;
  let action: { label: string; run: "install" | "login" } | null = null;
  let failure: string | null = null;
  if (state === "logged-out") {
    title = `Inicia sesión en ${d.title}`;
    text = `${d.title} está instalado en ${where} pero no tiene una sesión iniciada. Se abrirá una terminal con \`${d.login?.(remote) ?? ""}\`; sigue los pasos y vuelve aquí.`;
    action = { label: "Iniciar sesión", run: "login" };
  } else if (state === "missing") {
    title = `${d.title} no está instalado`;
    text = `No se encontró \`${d.program ?? agent}\` en ${where}. Se abrirá una terminal con el comando de instalación; después tendrás que iniciar sesión.`;
    extra = actionCommand(agent, "install", r, r ? cachedOs(r) : undefined);
    action = { label: "Instalar", run: "install" };
  } else if (state === "unreachable") {
    title = `No se pudo comprobar ${d.title}`;
    failure = entry?.status?.error ?? "";
  } else {
    return null;
  }
  // With claude run here for a remote project there is no project on this computer to open a terminal in.
  const canAct = !!action && !!project && !here;
  return (
    <div className="readiness-card" data-agent={agent} data-state={state}>
      <CardHead agent={agent} title={title} />
      {failure !== null ? (
        <FailureText className="readiness-card-text" text={failure} machine={remote ? where : undefined} />
      ) : (
        <p className="readiness-card-text">
          <WithCode text={text} />
        </p>
      )}
      {extra ? <code className="readiness-card-command">{extra}</code> : null}
      <div className="readiness-card-actions">
        <button className="settings-btn quiet" disabled={checking} onClick={() => void readiness.checkAgent(machineId, agent)}>
          {checking ? CHECKING : RECHECK}
        </button>
        {canAct ? (
          <button className="settings-btn accent" onClick={() => readiness.runAgentAction(project!, agent, action!.run)}>
            {action!.label}
          </button>
        ) : null}
      </div>
    </div>
  );
}

/** A card's head: the agent's icon and the card's title. */
function CardHead({ agent, title }: { agent: AgentKind; title: string }) {
  return (
    <div className="readiness-card-head">
      <AgentIcon agent={agent} size={28} />
      <div className="readiness-card-title">{title}</div>
    </div>
  );
}

function OllamaCard({ agent, project }: { agent: AgentKind; project: Project | undefined }) {
  const { readiness } = useServices();
  const ws = useWorkspaceApi();
  const entry = useStore(readiness.store, (s) => s.ollama);
  const url = useWorkspace((s) => s.settings.ollama?.url);
  const localName = useWorkspace((s) => s.localName);
  const address = entry?.url ?? readiness.currentAddress();
  const [field, setField] = useState(address);
  useEffect(() => setField(address), [address, url]);
  const status = entry?.status;
  const state = ollamaState(status);
  const checking = !!entry?.checking;
  const shown = shownAddress(address);
  const onThis = isLocalAddress(address);
  const projectHere = !!project && project.machineId === LOCAL_MACHINE;
  if (state === "ready") return null;
  if (state === "checking") {
    return (
      <div className="readiness-card readiness-searching" data-agent={agent} data-state={state}>
        <span className="readiness-dot" /> Buscando Ollama en {shown}…
      </div>
    );
  }
  let title: string;
  let text: string;
  let action: { label: string; command: string } | null = null;
  // The raw text under the card's own sentence.
  let failure: string | null = null;
  if (state === "no-models") {
    title = "Ollama no tiene modelos";
    text = onThis
      ? `El servidor responde pero no tiene modelos. Descarga uno que sepa usar herramientas, como \`${SUGGESTED_MODEL}\`.`
      : `El servidor en \`${shown}\` no tiene modelos. Descarga uno en esa máquina con \`${OLLAMA_PULL}\`.`;
    action = { label: `Descargar ${SUGGESTED_MODEL}`, command: OLLAMA_PULL };
  } else if (state === "error") {
    title = "No se pudo comprobar Ollama";
    text = status?.error ? failureLine(status.error) : "";
    failure = status?.error ?? null;
  } else {
    title = onThis ? `Ollama no está disponible en ${localName}` : `No hay respuesta de ${shown}`;
    text = onThis
      ? "Instala Ollama en este equipo, o usa el de otra máquina de tu red escribiendo su dirección."
      : `${status?.detail ? failureLine(status.detail) : "El servidor no respondió."} Comprueba que Ollama esté abierto en esa máquina y que acepte conexiones de la red (\`${OLLAMA_SERVE}\`).`;
    failure = onThis ? null : (status?.detail ?? null);
    action = { label: "Instalar Ollama", command: ollamaInstallCommand(navigator.userAgent) };
  }
  if (!(onThis && projectHere)) action = null;
  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    if (checking) return;
    const next = normalizeOllamaAddress(field);
    setField(next);
    ws.getState().updateSettings({ ollama: { ...(ws.getState().settings.ollama ?? {}), url: next } });
    void readiness.checkOllama(next);
  };
  return (
    <div className="readiness-card" data-agent={agent} data-state={state}>
      <CardHead agent={agent} title={title} />
      <p className="readiness-card-text">
        <WithCode text={text} />
      </p>
      {failure ? <FailureText text={failure} lead={false} /> : null}
      <form className="readiness-address" onSubmit={submit}>
        <label className="readiness-address-label">
          Servidor Ollama{project && project.machineId !== LOCAL_MACHINE ? `, visto desde ${localName}` : ""}
        </label>
        <div className="readiness-address-row">
          <input
            className="settings-field"
            aria-label="Dirección del servidor Ollama"
            placeholder="http://192.168.1.20:11434"
            spellCheck={false}
            value={field}
            onChange={(e) => setField(e.target.value)}
          />
          <button type="submit" className="settings-btn" disabled={checking}>
            {checking ? "Conectando…" : "Conectar"}
          </button>
        </div>
      </form>
      <div className="readiness-card-actions">
        <button className="settings-btn quiet" disabled={checking} onClick={() => void readiness.checkOllama(address)}>
          {checking ? CHECKING : RECHECK}
        </button>
        {action ? (
          <button className="settings-btn accent" title={action.command} onClick={() => project && readiness.runOllamaAction(project, action!.command)}>
            {action.label}
          </button>
        ) : null}
      </div>
    </div>
  );
}
