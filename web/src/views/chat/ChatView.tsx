// The chat tab: header, start screen or transcript, composer and mascot. It
// puts together the tab's parts (the agent it runs, its chat, the menus, the
// cards' answers) over the tab's chat state; what differs between agents is
// read from their records (./agents).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useServices, useWorkspace } from "../../ui/services";
import type { TabViewProps } from "../../state/tabs";
import { initialChatState, interrupt, type ChatState } from "./engine";
import { useChatState, usePlanLimits } from "./engine/react";
import { useAgentChoice, usePickerCards } from "./agentChoice";
import { useCardWiring } from "./cards";
import { useChatHistory } from "./history";
import { useMentionFiles } from "./mentionFiles";
import { useModelMenus } from "./modelMenus";
import { useChatOpening } from "./opening";
import { useTerminalFollow } from "./terminalFollow";
import { T } from "./texts";
import { ChatHeader } from "./ui/ChatHeader";
import { Composer } from "./ui/Composer";
import { type Mood, WalkingMascot } from "./ui/Mascot";
import { StartScreen } from "./ui/StartScreen";
import { Transcript } from "./ui/Transcript";
import { useNow } from "./ui/UsageMeter";
import "./chat.css";

export default function ChatView({ session, visible, focused }: TabViewProps) {
  const { chat, folders } = useServices();
  const key = session.key;
  const projects = useWorkspace((s) => s.projects);
  const machines = useWorkspace((s) => s.machines);
  const localName = useWorkspace((s) => s.localName);
  const allChats = useWorkspace((s) => s.chats);
  const project = projects.find((p) => p.id === session.projectId);
  const machine = machines.find((m) => m.id === session.machineId);
  const stored = useChatState(key);
  const state: ChatState = useMemo(() => stored ?? initialChatState(), [stored]);
  const limits = usePlanLimits();

  const [seed, setSeed] = useState<{ text: string; n: number } | undefined>(undefined);
  const [holdsText, setHoldsText] = useState(false);
  const [menu, setMenu] = useState<string | null>(null);
  const [focusTick, setFocusTick] = useState(0);
  const follow = useRef(true);
  const textarea = useRef<HTMLTextAreaElement>(null);
  const root = useRef<HTMLDivElement>(null);

  const choice = useAgentChoice(session, project, stored);
  const { remote, agent, here, agentMachineId, kind, showPicker } = choice;
  const history = useChatHistory(key, project, state.items.length > 0);
  const machineName = remote ? machine?.name ?? T.remoteFallbackName : localName;
  const remoteName = machine?.name ?? T.remoteMachineFallback;

  const openAndSend = useChatOpening(session, choice, { project, machine, stored });
  useEffect(() => {
    if (visible && focused) setFocusTick((n) => n + 1);
  }, [visible, focused]);
  const menus = useModelMenus(session, choice, state, stored, menu);

  // A message sent brings the transcript back to its end.
  const send = useCallback(
    (text: string) => {
      follow.current = true;
      openAndSend(text);
    },
    [openAndSend],
  );
  const onInterrupt = useCallback(() => interrupt(key), [key]);
  const cards = useCardWiring(key, { project, agent, here }, textarea, root);
  const loadFiles = useMentionFiles(session, remote, machine);
  const skills = chat.useSkills();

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
      choices={menus.choices}
      menu={menu}
      setMenu={setMenu}
      seed={seed}
      focusTick={focusTick}
      onTextFlag={setHoldsText}
      textareaRef={textarea}
    />
  );

  const picker = usePickerCards(session, choice);
  const NotReady = chat.NotReadyCard;

  const showStart = state.items.length === 0 && !session.resume;
  const record = session.resume ? allChats.find((c) => c.sessionId === session.resume) : undefined;
  const resumed = session.resume && kind.resume && !state.replayed ? T.resumedTitle + (record?.title ? `: ${record.title}` : "") : null;
  const conversationId = state.sessionId;
  const terminal = useTerminalFollow(key, project, kind, conversationId);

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
      <ChatHeader
        agent={agent}
        state={state}
        here={here}
        localName={localName}
        remoteName={remoteName}
        model={menus.headerModel}
        limits={limits[agent]}
        serverUrl={choice.serverUrl}
        menu={menu}
        setMenu={setMenu}
        history={{ records: history.records, current: conversationId ?? session.resume, onResume: history.resume, onRemove: history.remove, now }}
        terminal={project ? { project, resumeCommand: terminal.resumeCommand, onTerminal: terminal.openTerminal, onFollow: terminal.followInTerminal } : null}
      />
      <folders.Notice session={session} />
      {showStart ? (
        <StartScreen
          mood={mood}
          project={project}
          remote={remote}
          machineName={machineName}
          cwd={session.cwd}
          picker={showPicker ? picker.cards : null}
          picked={agent}
          onPick={choice.setPicked}
          where={
            showPicker && remote && kind.runsHere
              ? { remoteName: machine?.name ?? T.remoteFallbackName, localName, here: choice.hereChoice, onChange: choice.setHereChoice }
              : null
          }
          composer={picker.notReady ? <NotReady agent={agent} machineId={agentMachineId} project={project} here={here} /> : composer}
          onSuggest={(text) => setSeed((s) => ({ text, n: (s?.n ?? 0) + 1 }))}
          records={history.records}
          onResume={history.resume}
          onRemove={history.remove}
          now={now}
        />
      ) : (
        <>
          <Transcript state={state} agent={agent} cwd={state.cwd ?? session.cwd} resumed={resumed} onRetry={send} follow={follow} {...cards} />
          <div className="chat-bottom">
            {composer}
            <WalkingMascot mood={mood} />
          </div>
        </>
      )}
    </div>
  );
}
