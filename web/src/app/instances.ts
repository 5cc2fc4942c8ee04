// The page's one workspace and its conversation ids, shared by every view.
import { shellBackend } from "./backend";
import { tabKinds } from "./tabs";
import { ConversationIds } from "../state/conversations";
import { createWorkspace } from "../state/workspace";

export const workspace = createWorkspace(shellBackend, tabKinds);
export const conversations = new ConversationIds();
