// The chat engine's public face: the stores, the controller's operations,
// the engine's environment (connection step, skills, change listener) and the agents' lookup.
export * from "./types";
export { chatStates, planLimits, initialChatState, chatStateOf } from "./store";
export { nextItemId, addCall, updateCall, closeTurn, itemsToKeep } from "./items";
export { reduceCommon, isLocalEvent, openCard, hasOpenCard, isBusy } from "./reducer";
export { windowLabel } from "./limits";
export {
  chatHandles,
  ensureChat,
  openChat,
  sendMessage,
  answerPermission,
  answerQuestion,
  interrupt,
  endSession,
  setChatMode,
  setChatModel,
  projectFileList,
  onChatExit,
  disposeClosedChats,
  applyChatEvent,
  writeAgentLine,
} from "./controller";
export type { SkillsHook, SkillCommand, SkillImport } from "./skills";
export { setChatEnvironment, skillsHook, type ChatEnvironment } from "./environment";
export { installChatEngine } from "./listener";
export { installAgents, engineAgent } from "./agents";
export { isValidResumeId } from "./resume";
