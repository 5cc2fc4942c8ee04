// The brain tab "Dezivaz": the note list with search and scope on the left,
// the open note, the graph or the activity on the right.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import { useWorkspace, useWorkspaceApi } from "../../ui/services";
import { brainSearch, brainWrite, type Note, type SearchHit } from "../../lib/commands";
import type { TabViewProps } from "../../state/tabs";
import { Activity } from "./Activity";
import { NoteEditor } from "./NoteEditor";
import { NoteList } from "./NoteList";
import { newNotePath, noteFileName } from "./names";
import { inScope, linkCreation, newestFirst, resolveNoteLink, scopeFolder, scopeFolders, type Scope } from "./notes";
import { BrainSettingsPanel } from "./SettingsPanel";
import { brainState, currentVault, refreshBrain } from "./state";
import { brainSettings, projectBrainFolder, usableBrainFolder } from "./target";
import { useVaultWatch } from "./watch";
import "./brain.css";

const GraphView = lazy(() => import("./graph/GraphView"));

export const SEARCH_DELAY_MS = 180;

type ViewName = "notes" | "graph" | "activity";

export default function BrainTab({ session, visible }: TabViewProps) {
  // The view state lives while the tab is shown; showing it again starts afresh.
  return visible ? <BrainView projectId={session.projectId} /> : null;
}

function scopeValue(scope: Scope): string {
  return typeof scope === "object" ? "p:" + scope.folder : scope;
}

function BrainView({ projectId }: { projectId: string }) {
  const ws = useWorkspaceApi();
  const projects = useWorkspace((s) => s.projects);
  const { notes, changes, error } = useStore(brainState);
  const [scope, setScope] = useState<Scope>(() => {
    const project = projectId ? ws.getState().projects.find((p) => p.id === projectId) : undefined;
    return project && usableBrainFolder(project.brainFolder) ? { folder: project.brainFolder } : "all";
  });
  const [view, setView] = useState<ViewName>("notes");
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[] | null>(null);
  const [openPath, setOpenPath] = useState<string | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const searches = useRef(0);
  useVaultWatch(useWorkspace((s) => brainSettings(s.settings).vault));

  // A project's tab starts on the project's folder, given one when it has none.
  useEffect(() => {
    const project = projectId ? ws.getState().projects.find((p) => p.id === projectId) : undefined;
    if (project) setScope({ folder: projectBrainFolder(ws.getState(), project) });
    void refreshBrain();
  }, [ws, projectId]);

  // The search runs 180 ms after the last change of its text or of the note list.
  useEffect(() => {
    const q = query.trim();
    const mine = ++searches.current;
    if (q === "") {
      setHits(null);
      return;
    }
    const timer = setTimeout(() => {
      brainSearch(currentVault(), q).then(
        (found) => mine === searches.current && setHits(found),
        () => mine === searches.current && setHits([]),
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, notes]);

  const scoped = useMemo(() => notes.filter((n) => inScope(n.path, scope)), [notes, scope]);
  const ordered = useMemo(() => newestFirst(scoped), [scoped]);
  const hitMap = useMemo(() => (hits ? new Map(hits.map((h) => [h.path, h])) : null), [hits]);
  const listed = useMemo(() => {
    if (!hits) return ordered;
    const byPath = new Map(scoped.map((n) => [n.path, n]));
    return hits.map((h) => byPath.get(h.path)).filter((n) => n !== undefined);
  }, [hits, ordered, scoped]);
  const folders = useMemo(() => scopeFolders(projects.map((p) => (usableBrainFolder(p.brainFolder) ? p.brainFolder : undefined)), notes), [projects, notes]);
  const scopedChanges = useMemo(() => changes.filter((c) => inScope(c.path, scope)), [changes, scope]);
  // A note that leaves the listing while it is open keeps its editor, which says it is gone.
  const listedNote = openPath ? notes.find((n) => n.path === openPath) : undefined;
  const lastListed = useRef<Note | null>(null);
  if (listedNote) lastListed.current = listedNote;
  else if (lastListed.current?.path !== openPath) lastListed.current = null;
  const openNote = listedNote ?? lastListed.current ?? undefined;

  const open = useCallback((path: string) => {
    setOpenPath(path);
    setView("notes");
  }, []);

  const create = useCallback(async (title: string, folder: string) => {
    const path = newNotePath(title, folder, brainState.getState().notes.map((n) => n.path));
    try {
      await brainWrite(currentVault(), path, "");
    } catch {
      void refreshBrain();
      return;
    }
    await refreshBrain();
    open(path);
  }, [open]);

  const follow = useCallback((target: string, from: string) => {
    const paths = brainState.getState().notes.map((n) => n.path);
    const found = resolveNoteLink(target, from, paths);
    if (found) {
      open(found);
      return;
    }
    const { title, folder } = linkCreation(target, from);
    void create(noteFileName(title, "Nota"), folder);
  }, [create, open]);

  return (
    <div className="chat-ui brain-view bg-page">
      <aside className="brain-side" aria-label="Notas">
        <h2 className="brain-heading">Dezivaz</h2>
        <input
          className="brain-search"
          type="search"
          placeholder="Buscar…"
          aria-label="Buscar en el cerebro"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <div className="brain-scope-wrap">
        <select
          className="brain-scope"
          aria-label="Qué notas mostrar"
          value={scopeValue(scope)}
          onChange={(e) => {
            const v = e.target.value;
            setScope(v === "all" || v === "global" ? v : { folder: v.slice(2) });
          }}
        >
          <option value="all">Todas</option>
          <option value="global">Global</option>
          {folders.map((f) => (
            <option key={f} value={"p:" + f}>{f}</option>
          ))}
        </select>
        </div>
        <div className="view-switch" role="group">
          {([["notes", "Notas"], ["graph", "Grafo"], ["activity", "Actividad"]] as const).map(([v, label]) => (
            <button key={v} aria-pressed={view === v} onClick={() => setView(v)}>{label}</button>
          ))}
        </div>
        <NoteList notes={listed} hits={hitMap} openPath={view === "notes" ? openPath : null} onOpen={open} searching={hits !== null} />
        <div className="brain-bar">
          <button className="btn-accent" onClick={() => void create("Nota nueva", scopeFolder(scope))}>Nueva nota</button>
          <button className="btn-icon" aria-label="Ajustes del cerebro" aria-pressed={settingsOpen} onClick={() => setSettingsOpen(!settingsOpen)}>
            ⚙
          </button>
        </div>
        {settingsOpen ? <BrainSettingsPanel /> : null}
      </aside>
      <section className="brain-main">
        {error ? <div className="brain-alert" role="alert">{error}</div> : null}
        <div className="brain-content">
          {view === "activity" ? (
            <Activity changes={scopedChanges} onOpen={open} />
          ) : view === "graph" ? (
            <Suspense fallback={null}>
              <GraphView notes={scoped} onOpen={open} />
            </Suspense>
          ) : openNote ? (
            <NoteEditor key={openNote.path} note={openNote} gone={!listedNote} onOpen={open} onClosed={() => setOpenPath(null)} onLink={follow} />
          ) : (
            <div className="brain-intro">
              <p>
                Aquí guardas lo que quieres que los agentes sepan: cómo trabajas, decisiones y cómo funciona cada proyecto. Las notas de «Global» las ven todos los chats; las de un proyecto, solo los suyos.
              </p>
              <p className="brain-intro-hint">
                Enlaza notas con [[Título]]. Los agentes también escriben aquí por su cuenta; en «Actividad» ves qué cambiaron y puedes deshacerlo.
              </p>
            </div>
          )}
        </div>
      </section>
    </div>
  );
}
