import type { ProjectRunner, RunOptions } from "./client";

export interface Project {
  dir: string;
  root: string;
  outside: string;
  skills: string;
  path(...pieces: string[]): string;
  read(path: string): string;
  bytes(path: string): number[];
  exists(path: string): boolean;
  write(path: string, text: string): void;
  remove(): void;
}

export function makeProject(): Project;
export function shellRunner(cwd: string): { runner: ProjectRunner; runs: { script: string; options: RunOptions }[] };
/** The factor the machine's slowness sets for deadlines (`VELTO_TEST_SLOW`, at least 1). */
export const SLOW: number;
