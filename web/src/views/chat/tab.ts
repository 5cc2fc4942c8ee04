// The chat tab kind, with its button beside "+" and Ctrl+Shift+L: a chat to the right.
import { lazy } from "react";
import { ChatIcon } from "../../ui/icons";
import type { AgentKind } from "../../state/records";
import type { TabKind } from "../../state/tabs";
import { isAgentId } from "./agents";

declare module "../../state/records" {
  interface SessionKinds {
    chat: true;
  }
}

export const chatTab: TabKind = {
  kind: "chat",
  title: (project) => project?.name ?? "",
  icon: { label: "Chat", Icon: ChatIcon },
  closeLabel: "Cerrar chat",
  save: (session, conversationId) => ({ agent: session.agent, here: session.here, resume: conversationId ?? session.resume }),
  restore: (saved) => {
    const out: { agent?: AgentKind; here?: boolean } = {};
    if (isAgentId(saved.agent)) out.agent = saved.agent;
    if (typeof saved.here === "boolean") out.here = saved.here;
    return out;
  },
  view: lazy(() => import("./ChatView")),
  button: { title: (project) => `Chat con Claude en ${project}, a la derecha`, key: "KeyL", split: "right" },
};
