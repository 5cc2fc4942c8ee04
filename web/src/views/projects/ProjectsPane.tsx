// The projects pane of the sidebar: this computer and the remote machines,
// each with its projects; adding machines and projects, colours and removal.
import { useCallback, useEffect, useState } from "react";
import { useStore } from "zustand";
import { useServices, useWorkspace, useWorkspaceApi } from "../../ui/services";
import { confirm, openFolder } from "../../lib/shell";
import { LOCAL_MACHINE, type Machine, type Project } from "../../state/records";
import { Avatar } from "../../ui/Avatar";
import { Chevron } from "../../ui/icons";
import { AddMachineForm } from "./AddMachineForm";
import { ColorPicker, placeUnder, type PickerPlace } from "./ColorPicker";
import { FolderPicker } from "./FolderPicker";
import { machineTip } from "./machine";
import { focusActiveView } from "../../ui/modal";
import "./projects.css";

/** What the row of a project whose folder no longer exists says. */
export const FOLDER_GONE = "La carpeta ya no existe";

/** The question asked before a project goes, naming what goes with it. */
export function removeProjectText(name: string, conversations: number, tabs: number): string {
  const parts = [`¿Quitar «${name}» de los proyectos?`];
  if (conversations === 1) parts.push("Se borra también su conversación guardada, y no se puede deshacer.");
  else if (conversations > 1) parts.push(`Se borran también sus ${conversations} conversaciones guardadas, y no se puede deshacer.`);
  if (tabs === 1) parts.push("Se cierra su pestaña abierta.");
  else if (tabs > 1) parts.push(`Se cierran sus ${tabs} pestañas abiertas.`);
  parts.push("La carpeta no se toca.");
  return parts.join(" ");
}

export function ProjectsPane() {
  const localName = useWorkspace((s) => s.localName);
  const machines = useWorkspace((s) => s.machines);
  const projects = useWorkspace((s) => s.projects);
  const [adding, setAdding] = useState(false);
  const [picker, setPicker] = useState<PickerPlace | null>(null);
  const closePicker = useCallback(() => setPicker(null), []);
  return (
    <div className="projects-pane">
      <div className="pane-header">
        <span>Proyectos</span>
        <button className="icon-btn" title="Añadir equipo remoto (SSH)" aria-expanded={adding} onClick={() => setAdding(!adding)}>
          {adding ? "−" : "+"}
        </button>
      </div>
      <div className="pane-body">
        {adding ? <AddMachineForm onClose={() => setAdding(false)} /> : null}
        <MachineSection machine={null} name={localName} projects={projects.filter((p) => p.machineId === LOCAL_MACHINE)} onColor={setPicker} />
        {machines.map((m) => (
          <MachineSection key={m.id} machine={m} name={m.name} projects={projects.filter((p) => p.machineId === m.id)} onColor={setPicker} />
        ))}
      </div>
      {picker ? <ColorPicker place={picker} onClose={closePicker} /> : null}
    </div>
  );
}

function MachineSection({
  machine,
  name,
  projects,
  onColor,
}: {
  machine: Machine | null;
  name: string;
  projects: Project[];
  onColor: (place: PickerPlace) => void;
}) {
  const ws = useWorkspaceApi();
  const [open, setOpen] = useState(true);
  const [picking, setPicking] = useState(false);
  const id = machine ? machine.id : LOCAL_MACHINE;
  useEffect(() => setOpen(true), [id]);

  const addProject = () => {
    if (machine) {
      setOpen(true);
      setPicking(true);
      return;
    }
    setOpen(true);
    openFolder()
      .then((path) => {
        if (path) added(path, LOCAL_MACHINE);
        else focusActiveView();
      })
      .catch(() => focusActiveView());
  };

  // The new project's row takes the keyboard (also when the folder was listed already).
  const added = (path: string, machineId: string) => {
    ws.getState().addProject(path, machineId);
    const p = ws.getState().projects.find((x) => x.path === path && x.machineId === machineId);
    if (p) focusRowSoon(p.id);
  };

  return (
    <div className="machine" data-machine-id={id}>
      <div className="machine-header" title={machine ? machineTip(machine) : "Este equipo"}>
        <button className="machine-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
          <Chevron open={open} />
          <span className={"machine-icon " + (machine ? "remote" : "local")}>{machine ? "⇄" : "⌂"}</span>
          <span className="machine-name">{name}</span>
        </button>
        <button className="icon-btn" title="Añadir proyecto" aria-label="Añadir proyecto" onClick={addProject}>
          +
        </button>
        {machine ? (
          <button className="icon-btn" title="Quitar equipo y sus proyectos" aria-label="Quitar equipo y sus proyectos" onClick={() => ws.getState().removeMachine(machine.id)}>
            ×
          </button>
        ) : null}
      </div>
      {open ? (
        <div className="machine-projects">
          {projects.length === 0 && !picking ? <div className="empty-text">Sin proyectos</div> : null}
          {projects.map((p) => (
            <ProjectRow key={p.id} project={p} onColor={onColor} />
          ))}
        </div>
      ) : null}
      {machine && picking ? (
        <FolderPicker
          machine={machine}
          onClose={() => setPicking(false)}
          onPick={(path) => {
            setPicking(false);
            added(path, machine.id);
          }}
        />
      ) : null}
    </div>
  );
}

/** Focuses a project's row once it is drawn (within a few frames). */
function focusRowSoon(projectId: string, frames = 10): void {
  requestAnimationFrame(() => {
    const row = document.querySelector<HTMLElement>(`.project-row[data-project-id="${CSS.escape(projectId)}"]`);
    if (row) row.focus();
    else if (frames > 1) focusRowSoon(projectId, frames - 1);
  });
}

function ProjectRow({ project, onColor }: { project: Project; onColor: (place: PickerPlace) => void }) {
  const ws = useWorkspaceApi();
  const { folders } = useServices();
  const gone = useStore(folders.store, (s) => !!s.gone[project.id]);
  const unread = useWorkspace((s) => s.sessions.filter((x) => x.projectId === project.id && s.unread.includes(x.key)).length);
  const open = () => ws.getState().openProject(project, { kind: "chat" });
  const [asking, setAsking] = useState(false);
  const remove = async () => {
    if (asking) return;
    setAsking(true);
    const s = ws.getState();
    const text = removeProjectText(
      project.name,
      s.chats.filter((c) => c.projectId === project.id).length,
      s.sessions.filter((x) => x.projectId === project.id).length,
    );
    const yes = await confirm(text, { title: "Quitar proyecto", kind: "warning", okLabel: "Quitar", cancelLabel: "Cancelar" }).catch(() => false);
    setAsking(false);
    if (yes) ws.getState().removeProject(project.id);
  };
  return (
    <div
      className={"item project-row" + (gone ? " gone" : "")}
      title={gone ? `${project.path}\n${FOLDER_GONE}` : project.path}
      data-project-id={project.id}
      tabIndex={0}
      onClick={open}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
          e.preventDefault();
          open();
        }
      }}
    >
      <button
        className="avatar-btn"
        title="Cambiar color"
        aria-label="Cambiar color"
        onClick={(e) => {
          e.stopPropagation();
          const rect = e.currentTarget.getBoundingClientRect();
          onColor({ projectId: project.id, ...placeUnder(rect, window.innerHeight) });
        }}
      >
        <Avatar title={project.name} color={project.color} size={18} />
      </button>
      <span className="item-label">{project.name}</span>
      {gone ? (
        <span className="folder-gone-sign" role="img" aria-label={FOLDER_GONE}>
          !
        </span>
      ) : null}
      {unread > 0 ? (
        <span className="badge" title={unread === 1 ? "1 chat con respuesta sin leer" : `${unread} chats con respuestas sin leer`}>
          {unread}
        </span>
      ) : null}
      <button
        className="icon-btn remove"
        aria-label="Quitar proyecto"
        title="Quitar proyecto"
        disabled={asking}
        onClick={(e) => {
          e.stopPropagation();
          void remove();
        }}
      >
        ×
      </button>
    </div>
  );
}
