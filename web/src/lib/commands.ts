// The core's commands, one typed function each, over the bridge. Views call
// these, never `invoke` with a command name of their own.
import { Channel, invoke } from "./shell";

/** The machine a command acts on; absent means this computer. */
export interface Remote {
  target: string;
  port?: number | null;
}

export type RemoteOs = "posix" | "windows";

/** The brain a chat's agent works with. */
export interface BrainTarget {
  vault: string;
  project?: string;
}

/** The record that starts an agent chat. */
export interface ChatOptions {
  cwd: string;
  /** The agent program (a name of the core's table of agent programs). */
  agent?: string;
  remote?: Remote | null;
  resume?: string;
  model?: string;
  permissionMode?: string;
  systemPrompt?: string;
  here?: boolean;
  brain?: BrainTarget;
}

/** An agent found running inside a terminal. */
export interface AgentProcess {
  ptyId: number;
  kind: string;
  pid: number;
}

export interface OllamaModel {
  name: string;
  size: number;
  parameterSize: string | null;
  family: string | null;
}

export interface OllamaStatus {
  reachable: boolean;
  version: string | null;
  models: OllamaModel[];
  detail: string | null;
  error: string | null;
}

export interface OllamaModelInfo {
  capabilities: string[];
  contextLength: number | null;
}

export interface AgentStatus {
  installed: boolean;
  version: string | null;
  loggedIn: boolean;
  account: string | null;
  plan: string | null;
  error: string | null;
}

export interface DirEntry {
  name: string;
  git: boolean;
}

export interface DirListing {
  path: string;
  dirs: DirEntry[];
}

/** The outcome of one script run. */
export interface RunOutput {
  stdout: string;
  stderr: string;
  code: number | null;
  truncated: boolean;
  timedOut: boolean;
}

export interface Note {
  path: string;
  title: string;
  project: string | null;
  tags: string[];
  byAi: boolean;
  links: string[];
  unresolved: string[];
  modified: number;
}

export interface SearchHit {
  path: string;
  title: string;
  snippet: string;
  score: number;
}

/** One agent change of the brain, undoable. */
export interface Change {
  id: string;
  path: string;
  before: string | null;
  after: string;
  reason: string;
  origin: string;
  created: number;
}

export interface SkillInfo {
  id: string;
  description: string;
  builtin: boolean;
  hidden: boolean;
}

export interface ImportResult {
  imported: string[];
  rejected: [string, string][];
}

/** A tool as the built-in agent lists it to the model. */
export type ToolDescriptor = Record<string, unknown>;

export interface ChatExit {
  id: number;
  code: number | null;
  stderr: string;
  /** The agent closed its output while it still ran; the core then ended it. */
  outputClosed?: boolean;
}

const remoteArg = (remote?: Remote | null) => remote ?? null;

// This computer

/** The login shell of this computer's user. */
export function defaultShell(): Promise<string> {
  return invoke("default_shell");
}

/** This computer's name, as the sidebar shows it. */
export function localHostname(): Promise<string> {
  return invoke("local_hostname");
}

// Terminals

export function ptySpawn(args: {
  cwd?: string;
  shell?: string;
  command?: string;
  args?: string[];
  cols: number;
  rows: number;
  onData: Channel<Uint8Array>;
}): Promise<number> {
  return invoke("pty_spawn", args);
}

export function ptyWrite(id: number, data: string): Promise<null> {
  return invoke("pty_write", { id, data });
}

export function ptyResize(id: number, cols: number, rows: number): Promise<null> {
  return invoke("pty_resize", { id, cols, rows });
}

export function ptyKill(id: number): Promise<null> {
  return invoke("pty_kill", { id });
}

export function agentsScan(): Promise<AgentProcess[]> {
  return invoke("agents_scan");
}

// Agent chats

export function chatStart(options: ChatOptions, onEvent: Channel<string>): Promise<number> {
  return invoke("chat_start", { options, onEvent });
}

export function chatSend(id: number, line: string): Promise<null> {
  return invoke("chat_send", { id, line });
}

export function chatStop(id: number): Promise<null> {
  return invoke("chat_stop", { id });
}

export function agentStatus(agent: string, remote?: Remote | null): Promise<AgentStatus> {
  return invoke("agent_status", { agent, remote: remoteArg(remote) });
}

export function projectFiles(cwd: string, remote?: Remote | null): Promise<string[]> {
  return invoke("project_files", { cwd, remote: remoteArg(remote) });
}

export function claudeTranscript(cwd: string, sessionId: string, remote?: Remote | null): Promise<string> {
  return invoke("claude_transcript", { cwd, remote: remoteArg(remote), sessionId });
}

// Local models

export function ollamaChat(baseUrl: string | undefined, body: unknown, onEvent: Channel<string>): Promise<number> {
  return invoke("ollama_chat", { baseUrl: baseUrl ?? null, body, onEvent });
}

export function ollamaCancel(id: number): Promise<null> {
  return invoke("ollama_cancel", { id });
}

export function ollamaStatus(baseUrl?: string): Promise<OllamaStatus> {
  return invoke("ollama_status", { baseUrl: baseUrl ?? null });
}

export function ollamaShow(model: string, baseUrl?: string): Promise<OllamaModelInfo> {
  return invoke("ollama_show", { baseUrl: baseUrl ?? null, model });
}

/** Removes the stored local-model chats whose conversation id is not in `keep`; answers how many went. */
export function localChatsPrune(keep: string[]): Promise<number> {
  return invoke("local_chats_prune", { keep });
}

// Machines and project runs

export function sshConnect(remote: Remote, secret?: string): Promise<{ os: RemoteOs }> {
  return invoke("ssh_connect", { remote, secret: secret ?? null });
}

export function sshControlOpts(): Promise<string[]> {
  return invoke("ssh_control_opts");
}

export function listDirs(path: string, remote?: Remote | null): Promise<DirListing> {
  return invoke("list_dirs", { remote: remoteArg(remote), path });
}

export function projectExec(args: {
  cwd: string;
  remote?: Remote | null;
  script: string;
  stdin?: string;
  timeoutMs?: number;
  id?: string;
}): Promise<RunOutput> {
  return invoke("project_exec", { ...args, remote: remoteArg(args.remote) });
}

export function projectExecKill(id: string): Promise<null> {
  return invoke("project_exec_kill", { id });
}

// Brain

export function brainList(vault: string): Promise<Note[]> {
  return invoke("brain_list", { vault });
}

export function brainRead(vault: string, path: string): Promise<string> {
  return invoke("brain_read", { vault, path });
}

/** The start of a note (at most `max` bytes, cut at a character boundary) and the size of the whole, in bytes. */
export interface NotePart {
  text: string;
  size: number;
}

export function brainReadPart(vault: string, path: string, max: number): Promise<NotePart> {
  return invoke("brain_read_part", { vault, path, max });
}

export function brainWrite(vault: string, path: string, content: string): Promise<null> {
  return invoke("brain_write", { vault, path, content });
}

export function brainDelete(vault: string, path: string): Promise<null> {
  return invoke("brain_delete", { vault, path });
}

export function brainRename(vault: string, from: string, to: string): Promise<null> {
  return invoke("brain_rename", { vault, from, to });
}

export function brainSearch(vault: string, query: string): Promise<SearchHit[]> {
  return invoke("brain_search", { vault, query });
}

export function brainHistory(vault: string): Promise<Change[]> {
  return invoke("brain_history", { vault });
}

/** Watches the vault on disk: `onChange` gets "changed" after each burst of changes; answers the watch's id. */
export function brainWatch(vault: string, onChange: Channel<string>): Promise<number> {
  return invoke("brain_watch", { vault, onChange });
}

export function brainUnwatch(id: number): Promise<null> {
  return invoke("brain_unwatch", { id });
}

export function brainUndo(vault: string, id: string): Promise<null> {
  return invoke("brain_undo", { vault, id });
}

export function brainAgentInstructions(vault: string, project?: string): Promise<string> {
  return invoke("brain_agent_instructions", { vault, project: project ?? null });
}

export function brainAgentTools(): Promise<ToolDescriptor[]> {
  return invoke("brain_agent_tools");
}

export function brainAgentCall(args: { vault: string; project?: string; agent: string; name: string; input: unknown }): Promise<string> {
  return invoke("brain_agent_call", { ...args, project: args.project ?? null });
}

// Skills

export function skillsCatalog(): Promise<SkillInfo[]> {
  return invoke("skills_catalog");
}

export function skillInstall(cwd: string, id: string, remote?: Remote | null): Promise<string> {
  return invoke("skill_install", { cwd, remote: remoteArg(remote), id });
}

export function skillsImport(cwd: string, remote?: Remote | null): Promise<ImportResult> {
  return invoke("skills_import", { cwd, remote: remoteArg(remote) });
}

export function skillDelete(id: string): Promise<null> {
  return invoke("skill_delete", { id });
}
