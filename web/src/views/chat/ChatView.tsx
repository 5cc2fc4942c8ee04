// The chat tab: header, start screen or transcript, composer and mascot. It
// renders the tab's chat state and calls the chat controller; what differs
// between agents is read from their records (./agents).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useServices, useWorkspace, useWorkspaceApi } from "../../ui/services";
import { chatStop, projectFiles } from "../../lib/commands";
import { LOCAL_MACHINE, type AgentKind, type ChatRecord, type Project } from "../../state/records";
import type { TabViewProps } from "../../state/tabs";
import {
  answerPermission,
  answerQuestion,
  chatHandles,
  endSession,
  ensureChat,
  initialChatState,
  interrupt,
  projectFileList,
  sendMessage,
  setChatMode,
  setChatModel,
  type ChatState,
  type Decision,
  type PermissionItem,
  type QuestionItem,
} from "./engine";
import { chatEnvironment } from "./engine/environment";
import { useChatState, usePlanLimits } from "./engine/react";
import { modelLabel } from "./format";
import { DEFAULT_OLLAMA_URL, chatOptionsFor, derive } from "./options";
import { chatAgent, chatAgents, defaultAgent } from "./agents";
import { AgentIcon } from "./agents/AgentIcon";
import { forgetStartPick, useStartPick } from "./picks";
import { T, type MenuEntry } from "./texts";
import { Composer } from "./ui/Composer";
import { type Mood, WalkingMascot } from "./ui/Mascot";
import { HistoryMenu, TerminalMenu } from "./ui/Menus";
import { StartScreen } from "./ui/StartScreen";
import { Transcript } from "./ui/Transcript";
import { UsageMeter, useNow } from "./ui/UsageMeter";
import "./chat.css";

const NO_RECORDS: ChatRecord[] = [];

export default function ChatView({ session, visible, focused }: TabViewProps) {
  const ws = useWorkspaceApi();
  const { chat, folders } = useServices();
  const key = session.key;
  const projects = useWorkspace((s) => s.projects);
  const machines = useWorkspace((s) => s.machines);
  const localName = useWorkspace((s) => s.localName);
  const settings = useWorkspace((s) => s.settings);
  const allChats = useWorkspace((s) => s.chats);
  const project = projects.find((p) => p.id === session.projectId);
  const machine = machines.find((m) => m.id === session.machineId);
  const stored = useChatState(key);
  const state: ChatState = useMemo(() => stored ?? initialChatState(), [stored]);
  const limits = usePlanLimits();

  const [pickedAgent, setPicked] = useStartPick(key, "agent", () => project?.lastAgent ?? defaultAgent.id);
  const [pickedHere, setHereChoice] = useStartPick(key, "here", () => project?.lastHere ?? false);
  const [localModel, setLocalModel] = useStartPick(key, "localModel", () => undefined);
  const picked: AgentKind = pickedAgent ?? defaultAgent.id;
  const hereChoice = pickedHere ?? false;
  const [seed, setSeed] = useState<{ text: string; n: number } | undefined>(undefined);
  const [holdsText, setHoldsText] = useState(false);
  const [menu, setMenu] = useState<string | null>(null);
  const [focusTick, setFocusTick] = useState(0);
  const follow = useRef(true);
  const textarea = useRef<HTMLTextAreaElement>(null);
  const root = useRef<HTMLDivElement>(null);

  const derived = derive(session, picked, hereChoice);
  const { remote, agent, here, agentMachineId } = derived;
  const kind = chatAgent(agent) ?? defaultAgent;
  const records = useMemo(() => (project ? allChats.filter((c) => c.projectId === project.id) : NO_RECORDS), [allChats, project]);
  const machineName = remote ? machine?.name ?? T.remoteFallbackName : localName;
  const remoteName = machine?.name ?? T.remoteMachineFallback;
  const serverUrl = settings.ollama?.url || DEFAULT_OLLAMA_URL;
  // The local chat's model: its own (or the one picked) while the server lists it, else the default
  // among the server's models. A stored default, a restored conversation's model or a model removed
  // from the server while the chat is open gives way to one the server has.
  const localUsed = chat.useServerModel((kind.localModels ? stored?.model : undefined) ?? localModel, settings.ollama?.model);

  // A fresh status of the tab's agent where it runs.
  useEffect(() => {
    chat.refresh(agent, agentMachineId);
  }, [agent, agentMachineId]);
  // The picker asks for every agent it shows: process agents on the tab's machine (and on this
  // computer the ones that can run here), agents inside the page on this computer.
  const showPicker = !session.agent;
  useEffect(() => {
    if (!showPicker) return;
    for (const a of chatAgents) if (a.program !== undefined) chat.refresh(a.id, session.machineId);
    for (const a of chatAgents) if (a.runsHere) chat.refresh(a.id, LOCAL_MACHINE);
    for (const a of chatAgents) if (a.program === undefined) chat.refresh(a.id, LOCAL_MACHINE);
  }, [showPicker, session.machineId]);

  const optionsFor = useCallback(
    (forAgent: AgentKind, forHere: boolean) => {
      const onServer = (chatAgent(forAgent) ?? defaultAgent).localModels === true;
      return chatOptionsFor({
        agent: forAgent,
        cwd: session.cwd || "",
        machine: remote ? machine : undefined,
        resume: session.resume,
        state: stored,
        here: forHere,
        baseUrl: onServer ? serverUrl : undefined,
        localModel: onServer ? localUsed : undefined,
        brain: chat.brainTarget(project?.id ?? ""),
      });
    },
    [session.cwd, session.resume, remote, machine, stored, serverUrl, localUsed, project, chat],
  );

  // The chat opens whenever the tab has a folder and an agent; an existing handle stays.
  const optionsRef = useRef(optionsFor);
  optionsRef.current = optionsFor;
  useEffect(() => {
    if (!session.agent || !session.cwd) return;
    ensureChat(key, optionsRef.current(session.agent, here));
  }, [key, session.cwd, session.resume, session.agent, session.machineId, here]);

  useEffect(() => {
    if (visible && focused) setFocusTick((n) => n + 1);
  }, [visible, focused]);

  // The chat goes on with the model the server has (a switch the person did not pick is not stored as the default).
  const chatModel = stored?.model;
  useEffect(() => {
    if (!kind.localModels || !session.agent || chatModel === undefined || !localUsed || localUsed === chatModel) return;
    setChatModel(key, localUsed);
  }, [kind, session.agent, chatModel, localUsed, key]);
  // The local model menu shows the server's list as it is now.
  useEffect(() => {
    if (menu === "model" && kind.localModels) chat.refresh(agent, agentMachineId, 0);
  }, [menu]);

  const saveLocalModel = useCallback(
    (model: string) => {
      const ollama = ws.getState().settings.ollama ?? {};
      ws.getState().updateSettings({ ollama: { ...ollama, model } });
    },
    [ws],
  );

  const send = useCallback(
    (text: string) => {
      follow.current = true;
      if (!session.agent) {
        const firstModel = localUsed;
        if (kind.localModels && firstModel && firstModel !== settings.ollama?.model) saveLocalModel(firstModel);
        ws.getState().setSessionAgent(key, agent, here ? true : undefined);
        forgetStartPick(key);
        ensureChat(key, optionsFor(agent, here));
      }
      sendMessage(key, text);
    },
    [session.agent, agent, kind, localUsed, settings, saveLocalModel, ws, key, here, optionsFor],
  );

  const resume = useCallback(
    (record: ChatRecord) => {
      if (!project) return;
      ws.getState().openProject(project, { kind: "chat", resume: record.sessionId, agent: record.agent ?? defaultAgent.id, here: record.here });
      if (!state.items.length) ws.getState().closeSession(key);
    },
    [project, ws, state.items.length, key],
  );
  const removeRecord = useCallback((record: ChatRecord) => ws.getState().removeChat(record.sessionId), [ws]);

  const onPermission = useCallback((item: PermissionItem, decision: Decision, reason?: string) => answerPermission(key, item, decision, reason), [key]);
  const onQuestion = useCallback((item: QuestionItem, answers: Record<string, string>) => answerQuestion(key, item, answers), [key]);
  const onInterrupt = useCallback(() => interrupt(key), [key]);
  const onEndSession = useCallback(() => endSession(key), [key]);
  // A card takes the keyboard as it shows, so that Enter allows: from this tab's empty composer
  // (where a message was just sent) or from nowhere, but never from text being typed or from
  // another view (a terminal, a dialog).
  const mayTakeFocus = useCallback(() => {
    const ta = textarea.current;
    if (ta && ta.value !== "") return false;
    const active = document.activeElement;
    return !active || active === document.body || !!root.current?.contains(active);
  }, []);
  const returnFocus = useCallback(() => textarea.current?.focus({ preventScroll: true }), []);
  const onErrorAction = useCallback(
    (action: "install" | "login") => {
      if (!project) return;
      // In here mode the agent runs on this computer: act there, in the home folder.
      const target: Project = here ? { ...project, machineId: LOCAL_MACHINE, path: "" } : project;
      chat.runAgentAction(target, agent, action);
    },
    [project, here, agent],
  );

  // Files for "@": through the chat once it has a handle; before, straight from the project.
  const hasHandle = !!session.agent;
  const loadFiles = useCallback(async () => {
    if (hasHandle) return projectFileList(key);
    if (!session.cwd) return [];
    const target = remote && machine ? (machine.port !== undefined ? { target: machine.target, port: machine.port } : { target: machine.target }) : null;
    if (target) await chatEnvironment().ensureConnected(target);
    const files = await projectFiles(session.cwd, target);
    return Array.isArray(files) ? files : [];
  }, [hasHandle, key, session.cwd, remote, machine]);

  const skills = chat.useSkills();
  const localModels = chat.useLocalModels();
  const modes = kind.modes;
  const models: MenuEntry[] = kind.models(state, localModels);
  const currentModel = kind.localModels ? localUsed : state.model;
  const onMode = useCallback((mode: string) => setChatMode(key, mode), [key]);
  const onModel = useCallback(
    (model: string) => {
      if (kind.localModels) {
        saveLocalModel(model);
        if (!session.agent) setLocalModel(model);
      }
      setChatModel(key, model);
    },
    [kind, saveLocalModel, session.agent, key],
  );

  const busy = state.status === "working" || state.status === "awaiting";
  const mood: Mood = busy ? "thinking" : holdsText ? "listening" : "idle";
  const now = useNow(false);

  const composer = (
    <Composer
      agent={agent}
      busy={busy}
      onSend={send}
      onInterrupt={onInterrupt}
      loadFiles={loadFiles}
      skills={skills}
      agentCommands={kind.slashCommands ? state.slashCommands : []}
      modes={modes}
      mode={state.permissionMode}
      onMode={onMode}
      models={models}
      model={currentModel}
      onModel={onModel}
      menu={menu}
      setMenu={setMenu}
      seed={seed}
      focusTick={focusTick}
      onTextFlag={setHoldsText}
      textareaRef={textarea}
    />
  );

  const readinessOf = chat.useReadiness;
  const pickedReadiness = readinessOf(agent, agentMachineId);
  // Each picker card's readiness where that agent would run (the list of agents never changes).
  const pickedHereChoice = here || (remote && hereChoice);
  const cards = chatAgents.map((a) => ({
    agent: a.id,
    // eslint-disable-next-line react-hooks/rules-of-hooks
    readiness: readinessOf(a.id, a.program === undefined || (a.runsHere && pickedHereChoice) ? LOCAL_MACHINE : session.machineId),
  }));
  // The local-model server's card shows while it is still being looked for.
  const notReady = !session.agent && pickedReadiness && pickedReadiness.state !== "ready" && (kind.localModels || pickedReadiness.state !== "checking");
  const NotReady = chat.NotReadyCard;

  const showStart = state.items.length === 0 && !session.resume;
  const record = session.resume ? allChats.find((c) => c.sessionId === session.resume) : undefined;
  const resumed = session.resume && kind.resume && !state.replayed ? T.resumedTitle + (record?.title ? `: ${record.title}` : "") : null;
  const conversationId = state.sessionId;
  // The conversation a terminal can resume, when the agent can and its id is a plain one.
  const terminalResume = kind.resume?.valid(conversationId ?? "") ? { id: conversationId!, command: kind.resume.command } : null;

  const followInTerminal = async () => {
    if (!project || !terminalResume) return;
    // Only one process writes a conversation: the chat's own is stopped before the terminal resumes it.
    const chatId = chatHandles.get(key)?.chatId;
    if (chatId !== null && chatId !== undefined) await chatStop(chatId).catch(() => null);
    ws.getState().openProject(project, { kind: "terminal", split: "right", command: terminalResume.command(terminalResume.id) });
  };

  const headerModel = kind.localModels ? currentModel ?? T.defaultModel : state.models?.find((m) => m.key === state.model)?.name ?? modelLabel(state.model);

  return (
    <div
      ref={root}
      className="chat-ui chat-view bg-page"
      data-chat-key={key}
      data-status={state.status}
      onKeyDown={(e) => {
        if (e.key === "Escape" && menu) {
          e.preventDefault();
          setMenu(null);
        }
      }}
    >
      <header className="chat-header">
        <span className="chat-head-id">
          <AgentIcon agent={agent} size={20} />
          <span className="chat-title" title={kind.title}>
            {kind.title}
          </span>
          {here ? (
            <span className="here-chip" title={T.hereTip(localName, remoteName)}>
              {T.hereChip(localName)}
            </span>
          ) : null}
          <span className="chat-model" title={headerModel}>
            {headerModel}
          </span>
          {state.status !== "starting" ? (
            <span className={"chat-status status-" + state.status} title={T.status[state.status]}>
              · {T.status[state.status]}
            </span>
          ) : null}
        </span>
        <span className="grow" />
        <span className="chat-head-actions">
          <UsageMeter
            state={state}
            agent={agent}
            limits={limits[agent]}
            serverUrl={serverUrl}
            open={menu === "meter"}
            onToggle={(open) => setMenu(open ? "meter" : null)}
          />
          <HistoryMenu
            records={records}
            current={conversationId ?? session.resume}
            open={menu === "history"}
            onToggle={(open) => setMenu(open ? "history" : null)}
            onResume={(r) => {
              setMenu(null);
              resume(r);
            }}
            onRemove={removeRecord}
            now={now}
          />
          {project ? (
            <TerminalMenu
              projectName={project.name}
              agent={agent}
              here={here}
              resumeCommand={terminalResume ? { shown: terminalResume.command("…") } : null}
              open={menu === "terminal"}
              onToggle={(open) => setMenu(open ? "terminal" : null)}
              onTerminal={() => ws.getState().openProject(project, { kind: "terminal", split: "right" })}
              onFollow={() => void followInTerminal()}
            />
          ) : null}
        </span>
      </header>
      <folders.Notice session={session} />
      {showStart ? (
        <StartScreen
          mood={mood}
          project={project}
          remote={remote}
          machineName={machineName}
          cwd={session.cwd}
          picker={showPicker ? cards : null}
          picked={agent}
          onPick={setPicked}
          where={
            showPicker && remote && kind.runsHere
              ? { remoteName: machine?.name ?? T.remoteFallbackName, localName, here: hereChoice, onChange: setHereChoice }
              : null
          }
          composer={notReady ? <NotReady agent={agent} machineId={agentMachineId} project={project} here={here} /> : composer}
          onSuggest={(text) => setSeed((s) => ({ text, n: (s?.n ?? 0) + 1 }))}
          records={records}
          onResume={resume}
          onRemove={removeRecord}
          now={now}
        />
      ) : (
        <>
          <Transcript
            state={state}
            agent={agent}
            cwd={state.cwd ?? session.cwd}
            resumed={resumed}
            onRetry={send}
            onPermission={onPermission}
            onQuestion={onQuestion}
            onErrorAction={onErrorAction}
            mayTakeFocus={mayTakeFocus}
            returnFocus={returnFocus}
            follow={follow}
            onEndSession={onEndSession}
          />
          <div className="chat-bottom">
            {composer}
            <WalkingMascot mood={mood} />
          </div>
        </>
      )}
    </div>
  );
}
