import type { ProjectRunner } from "./client";
import type { Remote } from "../../../../lib/commands";

export interface Harness {
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  stderr(): string;
  runner(cwd: string, remote?: Remote | null): ProjectRunner;
  close(): Promise<void>;
}
export const harnessPath: string;
export const haveHarness: boolean;
export function startHarness(argv?: string[], env?: Record<string, string>): Harness;
export function fillProject(root: string, outside: string): void;
export function chownTree(path: string, user: string): void;
export function readText(path: string): string;
export function readBytes(path: string): number[];
export function exists(path: string): boolean;
export function writeText(path: string, text: string): void;
export interface Sshd {
  env: Record<string, string>;
  harness(dataHome: string): Harness;
  remote(kind: string): Remote;
  home(kind: string): string;
  user(kind: string): string;
  stop(): void;
}
export function startSshd(): Sshd | { skip: string };
export const machineTestsOn: boolean;
export function scratchDir(): string;
export function removeDir(path: string): void;
export function base64(text: string): string;
