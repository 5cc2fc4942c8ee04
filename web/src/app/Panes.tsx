// The pane area: splits, tab groups with their tab bars, and the content of
// the shown tab.
import { Fragment, Suspense, useEffect, useLayoutEffect, useRef } from "react";
import { useStore } from "zustand";
import { useWorkspace, useWorkspaceApi } from "../ui/services";
import type { LayoutNode, Split, TabGroup } from "../state/layout";
import { dragDivider, evenDivider, leastBox } from "../state/layout";
import type { Session } from "../state/records";
import { Avatar } from "../ui/Avatar";
import { dragStore, pressDivider, pressTab, RESIZE_TIP } from "../ui/drag";
import { SplitIcon } from "../ui/icons";
import { barButtons } from "./shortcuts";
import { tabKinds } from "./tabs";
import markUrl from "../assets/mark.svg";

export function PaneArea() {
  const ws = useWorkspaceApi();
  const layout = useWorkspace((s) => s.layout);
  const area = useRef<HTMLElement>(null);
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const watch = new ResizeObserver(() => ws.getState().setPaneArea({ width: el.clientWidth, height: el.clientHeight }));
    watch.observe(el);
    return () => watch.disconnect();
  }, [ws]);
  // No group gets smaller than the smallest group: when the window is too small for
  // them all, the pane area scrolls.
  const least = leastBox(layout);
  return (
    <main ref={area} className="panes">
      <div className="panes-tree" style={{ minWidth: least.width, minHeight: least.height }}>
        <LayoutView node={layout} single={layout.type === "group"} />
      </div>
    </main>
  );
}

function LayoutView({ node, single }: { node: LayoutNode; single: boolean }) {
  return node.type === "group" ? <GroupView group={node} single={single} /> : <SplitView split={node} />;
}

function SplitView({ split }: { split: Split }) {
  const ws = useWorkspaceApi();
  const ref = useRef<HTMLDivElement>(null);
  const row = split.dir === "row";
  const onPress = (i: number) => (e: React.PointerEvent<HTMLDivElement>) => {
    const el = ref.current;
    if (!el) return;
    const length = row ? el.clientWidth : el.clientHeight;
    const sizes = [...split.sizes];
    const least = [i, i + 1].map((c) => leastBox(split.children[c])[row ? "width" : "height"]) as [number, number];
    pressDivider(e, row ? "x" : "y", (travel) => ws.getState().resizeSplit(split.id, dragDivider(sizes, i, travel, length, least)));
  };
  return (
    <div ref={ref} className={"split " + split.dir} data-split-id={split.id}>
      {split.children.map((child, i) => (
        <Fragment key={child.id}>
          {i > 0 ? (
            <div
              className={"split-divider " + (row ? "vertical" : "horizontal")}
              title={RESIZE_TIP}
              onPointerDown={onPress(i - 1)}
              onDoubleClick={() => ws.getState().resizeSplit(split.id, evenDivider(split.sizes, i - 1))}
            />
          ) : null}
          <div className="split-child" style={{ flex: `${split.sizes[i]} 1 0px`, ...leastStyle(child, row) }}>
            <LayoutView node={child} single={false} />
          </div>
        </Fragment>
      ))}
    </div>
  );
}

/** A child of a split never gets less room along the split than its groups need. */
function leastStyle(child: LayoutNode, row: boolean): React.CSSProperties {
  const least = leastBox(child);
  return row ? { minWidth: least.width } : { minHeight: least.height };
}

function GroupView({ group, single }: { group: TabGroup; single: boolean }) {
  const ws = useWorkspaceApi();
  const sessions = useWorkspace((s) => s.sessions);
  const activeGroupId = useWorkspace((s) => s.activeGroupId);
  const drag = useStore(dragStore, (s) => s.drag);
  const focused = group.id === activeGroupId;
  const byKey = new Map(sessions.map((x) => [x.key, x]));
  const tabs = group.keys.map((k) => byKey.get(k)).filter((x): x is Session => !!x);
  const overZone = drag?.target && drag.target.groupId === group.id && drag.target.index === undefined ? drag.target.zone : null;
  return (
    <section className="group" data-group-id={group.id} onPointerDownCapture={() => ws.getState().setActiveGroup(group.id)}>
      <TabBar group={group} tabs={tabs} focused={focused && !single} />
      <div className="content" data-content-group={group.id}>
        {tabs.length === 0 ? <EmptyGroup /> : null}
        {tabs.map((s) => {
          const View = tabKinds[s.kind].view;
          const visible = s.key === group.active;
          return (
            <div key={s.key} className={"tab-view kind-" + s.kind} hidden={!visible} data-view-key={s.key}>
              <Suspense fallback={null}>
                <View session={s} visible={visible} focused={focused} />
              </Suspense>
            </div>
          );
        })}
        {overZone ? <div className={"drop-overlay zone-" + overZone} /> : null}
      </div>
    </section>
  );
}

function TabBar({ group, tabs, focused }: { group: TabGroup; tabs: Session[]; focused: boolean }) {
  const ws = useWorkspaceApi();
  const projects = useWorkspace((s) => s.projects);
  const drag = useStore(dragStore, (s) => s.drag);
  const active = tabs.find((t) => t.key === group.active);
  const project = active ? projects.find((p) => p.id === active.projectId) : undefined;
  const buttons = project && active ? barButtons(project.name, active.kind) : null;
  const markerAt = drag?.target && drag.target.groupId === group.id ? drag.target.index : undefined;
  const strip = useRef<HTMLDivElement>(null);
  useActiveTabInView(strip, group.active, tabs.length);
  return (
    <div className={"tabs" + (focused ? " focused" : "")} data-bar-group={group.id} data-drag-region="">
      <div ref={strip} className="tabs-strip" data-drag-region="" onWheel={wheelSideways}>
        {tabs.map((t, i) => (
          <Fragment key={t.key}>
            {markerAt === i ? <span className="drop-marker" /> : null}
            <Tab session={t} active={t.key === group.active} dragged={drag?.key === t.key} color={projects.find((p) => p.id === t.projectId)?.color} />
          </Fragment>
        ))}
        {markerAt !== undefined && markerAt >= tabs.length ? <span className="drop-marker" /> : null}
        <span className="tabs-fill" data-drag-region="" />
      </div>
      {project && buttons ? (
        <span className="tab-actions">
          <button className="icon-btn" title={buttons.add} onClick={() => ws.getState().openProject(project)}>
            +
          </button>
          {buttons.own.map(({ kind, title, split, Icon }) => (
            <button key={kind} className={`icon-btn ${kind}-btn`} title={title} onClick={() => ws.getState().openProject(project, { kind, split })}>
              {Icon ? <Icon size={13} stroke={2} /> : null}
            </button>
          ))}
          <button className="icon-btn split-btn" title={buttons.split} onClick={() => ws.getState().openProject(project, { split: "right" })}>
            <SplitIcon />
          </button>
        </span>
      ) : null}
    </div>
  );
}

/** Keeps the active tab wholly in sight: when it changes, when tabs go, and when the bar narrows. */
function useActiveTabInView(strip: React.RefObject<HTMLDivElement | null>, active: string | null, count: number) {
  const reveal = () => {
    const el = strip.current;
    const tab = active ? el?.querySelector<HTMLElement>(`[data-tab-key="${CSS.escape(active)}"]`) : null;
    if (!el || !tab) return;
    const left = tab.offsetLeft - el.offsetLeft;
    const right = left + tab.offsetWidth;
    // A tab wider than the bar shows its start: its avatar and title.
    if (left < el.scrollLeft || right - left > el.clientWidth) el.scrollLeft = left;
    else if (right > el.scrollLeft + el.clientWidth) el.scrollLeft = right - el.clientWidth;
  };
  const latest = useRef(reveal);
  latest.current = reveal;
  useLayoutEffect(() => latest.current(), [active, count]);
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    const watch = new ResizeObserver(() => latest.current());
    watch.observe(el);
    return () => watch.disconnect();
  }, [strip]);
}

/** The plain mouse wheel scrolls a tab bar sideways. */
function wheelSideways(e: React.WheelEvent<HTMLDivElement>) {
  if (e.deltaX !== 0 || e.shiftKey) return;
  const step = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? e.currentTarget.clientWidth : 1;
  e.currentTarget.scrollLeft += e.deltaY * step;
}

function Tab({ session, active, dragged, color }: { session: Session; active: boolean; dragged: boolean; color?: string }) {
  const ws = useWorkspaceApi();
  const unread = useWorkspace((s) => s.unread.includes(session.key));
  const kind = tabKinds[session.kind];
  const cls = ["tab"];
  if (active) cls.push("active");
  if (dragged) cls.push("dragged");
  if (session.kind === "terminal" && session.exited) cls.push("exited");
  if (unread) cls.push("unread");
  return (
    <div
      className={cls.join(" ")}
      data-tab-key={session.key}
      data-kind={session.kind}
      title={session.cwd || session.title}
      onPointerDown={(e) => pressTab(e, ws, session.key, session.title)}
      onMouseDown={(e) => {
        if (e.button === 1) e.preventDefault();
      }}
      onClick={() => ws.getState().setActive(session.key)}
      onAuxClick={(e) => {
        if (e.button === 1) ws.getState().closeSession(session.key);
      }}
    >
      <Avatar title={session.title} color={color} />
      {kind.icon ? (
        <span className={"tab-icon " + session.kind} aria-label={kind.icon.label}>
          <kind.icon.Icon />
        </span>
      ) : null}
      <span className="tab-title">{session.title}</span>
      <button
        className="tab-close"
        aria-label={kind.closeLabel}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          ws.getState().closeSession(session.key);
        }}
      >
        ×
      </button>
    </div>
  );
}

function EmptyGroup() {
  return (
    <div className="placeholder">
      <div className="placeholder-mark" style={{ maskImage: `url(${markUrl})`, WebkitMaskImage: `url(${markUrl})` }} />
      <div>No hay ningún proyecto abierto</div>
      <div className="hint">Elige un proyecto en la barra lateral para abrir un chat</div>
    </div>
  );
}

/** The title of a dragged tab, following the pointer. */
export function DragGhost() {
  const drag = useStore(dragStore, (s) => s.drag);
  if (!drag) return null;
  return (
    <div className="drag-ghost" style={{ left: drag.x + 12, top: drag.y + 12 }}>
      {drag.title}
    </div>
  );
}
