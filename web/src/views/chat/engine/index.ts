// The chat engine's public face: the stores, the controller's operations and
// the plug-in points for the agents, skills and the connection step.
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
  setChatChangeListener,
} from "./controller";
export { setSkillsHook, skillsHook, type SkillsHook, type SkillCommand, type SkillImport } from "./skills";
export { setChatEnvironment, type ChatEnvironment } from "./environment";
export { installChatEngine } from "./listener";
export { installAgents, engineAgent } from "./agents";
export { isValidResumeId } from "./resume";
