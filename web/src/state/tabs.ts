// What every kind of tab tells the frame and the workspace about itself. The
// workspace knows the kinds only through this type: the table of kinds is put
// together with the app and handed to the workspace when it is created.
import type { ComponentType, LazyExoticComponent } from "react";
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

/** One kind of tab: how it is titled, drawn, closed, saved and brought back. */
export interface TabKind {
  kind: SessionKind;
  /** The tab's title for a project (or none, for the brain without a project). */
  title(project: Project | undefined): string;
  /** The small icon beside the avatar, with its accessible label; none for plain tabs. */
  icon?: { label: string; Icon: ComponentType<{ size?: number }> };
  closeLabel: string;
  /** The fields kept in "velto.json" for an open tab, or null when the tab is not kept. */
  save(session: Session, conversationId: string | undefined): StoredFields | null;
  /** The kind-specific session fields read back from a saved tab (the conversation id is read for every kind). */
  restore(saved: Record<string, unknown>): Partial<Session>;
  /** The tab's content; loaded when a tab of the kind is first shown. */
  view: LazyExoticComponent<ComponentType<TabViewProps>> | ComponentType<TabViewProps>;
}

/** Every kind of tab, one descriptor each. */
export type TabKinds = Readonly<Record<SessionKind, TabKind>>;

export function isTabKind(kinds: TabKinds, v: unknown): v is SessionKind {
  return typeof v === "string" && Object.prototype.hasOwnProperty.call(kinds, v);
}
