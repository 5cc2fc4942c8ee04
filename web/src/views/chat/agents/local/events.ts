// The local agent's events, which its reducer folds into the tab's chat state.
import type { PermissionItem, ToolCall } from "../../engine/types";

export type AgentEvent =
  | { type: "agent/text"; id: string; delta: string }
  | { type: "agent/thinking"; id: string; delta: string }
  | { type: "agent/reply-done" }
  | { type: "agent/tool"; call: ToolCall }
  | { type: "agent/tool-update"; id: string; patch: Partial<ToolCall> }
  | { type: "agent/permission"; item: PermissionItem }
  | { type: "agent/context"; used: number; window: number }
  | { type: "agent/notice"; text: string }
  | { type: "agent/turn-end"; durationMs: number; error?: string; interrupted: boolean };
