// A stand-in for a page worker in tests: what it was asked, and ways to answer or fail.
import { vi } from "vitest";
import type { PageWorker } from "./worker";

export function fakeWorker<Ask, Answer>() {
  const listeners: Record<string, ((e: never) => void)[]> = {};
  const asked: Ask[] = [];
  const worker: PageWorker<Ask, Answer> = {
    postMessage: (m) => void asked.push(m),
    addEventListener: (type: string, f: (e: never) => void) => void (listeners[type] ??= []).push(f),
    terminate: vi.fn(),
  };
  const emit = (type: string, e: unknown) => listeners[type]?.forEach((f) => f(e as never));
  return {
    worker,
    asked,
    answer: (a: Answer) => emit("message", { data: a }),
    fail: () => emit("error", new Event("error")),
  };
}
