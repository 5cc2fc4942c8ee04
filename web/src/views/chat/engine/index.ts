// The chat engine's public face: the stores, the controller's operations,
// the engine's environment (connection step, skills, change listener) and the page agents.
export * from "./types";
export { chatStates, planLimits, initialChatState, chatStateOf } from "./store";
export { nextItemId, addCall, updateCall, closeTurn, itemsToKeep } from "./items";
export { reduceCommon, isLocalEvent, openCard, hasOpenCard } from "./reducer";
export { windowLabel } from "./limits";
export {
  chatHandles,
  ensureChat,
  openChat,
  sendMessage,
  answerPermission,
  answerQuestion,
  interrupt,
  setChatMode,
  setChatModel,
  projectFileList,
  onChatExit,
  disposeClosedChats,
  applyChatEvent,
  writeAgentLine,
  registerPageAgent,
} from "./controller";
export type { SkillsHook, SkillCommand, SkillImport } from "./skills";
export { setChatEnvironment, skillsHook, type ChatEnvironment } from "./environment";
export { installChatEngine } from "./listener";
export { isValidResumeId } from "./resume";
export { chatOptionsFor, type ChatOptionsInput } from "./options";
