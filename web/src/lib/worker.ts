// A worker of the page, as the parts that hand work off to one see it: a
// `Worker`, or a stand-in in tests. Started at its first use; where it cannot
// start (no workers, or the page's policy refuses it) there is none, and the
// caller does the work on the page.

/** What a caller needs of a worker that is asked `Ask` and answers `Answer`. */
export interface PageWorker<Ask, Answer> {
  postMessage(message: Ask): void;
  addEventListener(type: "message", listener: (e: MessageEvent<Answer>) => void): void;
  addEventListener(type: "error" | "messageerror", listener: (e: Event) => void): void;
  terminate(): void;
}

/**
 * Starts a worker with `start`, its answers going to `answer` and its failure
 * (an error, or a message it could not read) to `broken`; null where none starts.
 */
export function startWorker<Ask, Answer>(
  start: () => PageWorker<Ask, Answer> | null,
  answer: (a: Answer) => void,
  broken: () => void,
): PageWorker<Ask, Answer> | null {
  let worker: PageWorker<Ask, Answer> | null = null;
  try {
    worker = start();
  } catch {
    worker = null;
  }
  if (worker) {
    worker.addEventListener("message", (e) => answer(e.data));
    worker.addEventListener("error", broken);
    worker.addEventListener("messageerror", broken);
  }
  return worker;
}
