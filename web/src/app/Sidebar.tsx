// The sidebar frame: the window drag strip, the projects pane, the agents
// panel with its divider, the buttons of the tab kinds that have one (the
// brain) and the settings button, and the width divider.
import { useLayoutEffect, useRef, useState } from "react";
import { useWorkspace, useWorkspaceApi } from "../ui/services";
import { pressDivider, RESIZE_TIP } from "../ui/drag";
import { AgentsPanel } from "../views/agents/AgentsPanel";
import { ProjectsPane } from "../views/projects/ProjectsPane";
import { tabKinds } from "./tabs";

export const SIDEBAR_MIN = 200;
export const SIDEBAR_MAX = 520;
export const SIDEBAR_DEFAULT = 260;
export const AGENTS_MIN = 80;
export const AGENTS_DEFAULT = 200;

export const clampWidth = (w: number) => Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, w));
/** The agents panel height, between 80 and the sidebar height less 220 (600 while unmeasured). */
export const clampAgents = (h: number, sidebarHeight: number | null) =>
  Math.min(Math.max(AGENTS_MIN, (sidebarHeight ?? 600) - 220), Math.max(AGENTS_MIN, h));

export function Sidebar() {
  const ws = useWorkspaceApi();
  const settings = useWorkspace((s) => s.settings);
  const [width, setWidth] = useState<number | null>(null);
  const [agents, setAgents] = useState<number | null>(null);
  const ref = useRef<HTMLElement>(null);
  const height = useHeight(ref);
  const shownWidth = width ?? settings.sidebarWidth;
  // At rest the stored height is shown within the bounds of the sidebar's current height (the stored value stays).
  const shownAgents = agents ?? clampAgents(settings.agentsHeight, height);

  const pressWidth = (e: React.PointerEvent<HTMLDivElement>) => {
    const start = shownWidth;
    pressDivider(
      e,
      "x",
      (d) => setWidth(clampWidth(start + d)),
      (d) => {
        setWidth(null);
        ws.getState().updateSettings({ sidebarWidth: clampWidth(start + d) });
      },
    );
  };
  const pressAgents = (e: React.PointerEvent<HTMLDivElement>) => {
    const start = shownAgents;
    pressDivider(
      e,
      "y",
      (d) => setAgents(clampAgents(start - d, height)),
      (d) => {
        setAgents(null);
        ws.getState().updateSettings({ agentsHeight: clampAgents(start - d, height) });
      },
    );
  };

  return (
    <aside ref={ref} className="sidebar" style={{ width: shownWidth }}>
      <div className="sidebar-brand" data-drag-region="" />
      <ProjectsPane />
      <div
        className="agents-resizer"
        title={RESIZE_TIP}
        onPointerDown={pressAgents}
        onDoubleClick={() => ws.getState().updateSettings({ agentsHeight: AGENTS_DEFAULT })}
      />
      <div className="agents-pane" style={{ height: shownAgents }}>
        <AgentsPanel />
      </div>
      {Object.values(tabKinds).map((k) =>
        k.sidebar ? (
          <button key={k.kind} className="sidebar-footer-btn" onClick={() => ws.getState().openKind(k.kind)}>
            {k.sidebar}
          </button>
        ) : null,
      )}
      <button className="sidebar-footer-btn" onClick={() => ws.getState().setSettingsOpen(true)}>
        ⚙ Ajustes
      </button>
      <div
        className="sidebar-resizer"
        title={RESIZE_TIP}
        onPointerDown={pressWidth}
        onDoubleClick={() => ws.getState().updateSettings({ sidebarWidth: SIDEBAR_DEFAULT })}
      />
    </aside>
  );
}

/** The element's current height in pixels, measured before the first paint and after every resize. */
function useHeight(ref: React.RefObject<HTMLElement | null>): number | null {
  const [height, setHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setHeight(el.clientHeight);
    const observer = new ResizeObserver(() => setHeight(el.clientHeight));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return height;
}
