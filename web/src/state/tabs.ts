// What every kind of tab tells the frame and the workspace about itself. The
// workspace knows the kinds only through this type: the table of kinds is put
// together with the app and handed to the workspace when it is created.
import type { ComponentType, LazyExoticComponent } from "react";
import type { Edge } from "./layout";
import type { AgentKind, Project, Session, SessionKind } from "./records";

export interface TabViewProps {
  session: Session;
  /** True while the tab is the shown tab of its group. */
  visible: boolean;
  /** True while its group is the active group. */
  focused: boolean;
}

/** The kind-specific fields of a saved tab. */
export interface StoredFields {
  agent?: AgentKind;
  here?: boolean;
  resume?: string;
}

/** One kind of tab: how it is titled, drawn, opened, closed, saved and brought back. */
export interface TabKind {
  kind: SessionKind;
  /** The tab's title for a project (or none, for a kind that opens without a project). */
  title(project: Project | undefined): string;
  /** The small icon beside the avatar, with its accessible label; none for plain tabs. */
  icon?: { label: string; Icon: ComponentType<{ size?: number; stroke?: number }> };
  closeLabel: string;
  /** The fields kept in "velto.json" for an open tab, or null when the tab is not kept. */
  save(session: Session, conversationId: string | undefined): StoredFields | null;
  /** The kind-specific session fields read back from a saved tab (the conversation id is read for every kind). */
  restore(saved: Record<string, unknown>): Partial<Session>;
  /** The tab's content; loaded when a tab of the kind is first shown. */
  view: LazyExoticComponent<ComponentType<TabViewProps>> | ComponentType<TabViewProps>;
  /**
   * The default kind, the one "+" and the split button of a tab bar open (their
   * tooltips here) and a project opens when no kind is named. One kind has it.
   */
  default?: { add(project: string): string; split(project: string): string };
  /**
   * At most one tab of the kind per project: opening it again shows that tab.
   * Ctrl+Shift+T and Ctrl+Shift+\ beside it open the default kind.
   */
  once?: true;
  /** It also opens without a project, titled `title(undefined)`, when there is none. */
  withoutProject?: true;
  /**
   * Its own button in a tab bar, after "+", and its shortcut Ctrl+Shift+`key`
   * (a KeyboardEvent code): both open it in the shown tab's project, at the
   * `split` side when there is one.
   */
  button?: { title(project: string): string; key?: string; split?: Edge };
  /** Its button at the foot of the sidebar: opens it in the active tab's project, else in the first one. */
  sidebar?: string;
}

/** Every kind of tab, one descriptor each. */
export type TabKinds = Readonly<Record<SessionKind, TabKind>>;

export function isTabKind(kinds: TabKinds, v: unknown): v is SessionKind {
  return typeof v === "string" && Object.prototype.hasOwnProperty.call(kinds, v);
}

/** The default kind of the table (the first kind when none says so). */
export function defaultKind(kinds: TabKinds): SessionKind {
  const all = Object.values(kinds);
  return (all.find((k) => k.default) ?? all[0]).kind;
}

/**
 * The kind of tab Ctrl+Shift+T opens beside a tab of `active`: a kind opened
 * once per project gives way to the default kind.
 */
export function kindBeside(kinds: TabKinds, active: SessionKind): SessionKind {
  return kinds[active].once ? defaultKind(kinds) : active;
}
