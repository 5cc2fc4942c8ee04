// The worker's side of `MarkdownTrees`: each asked text answered with its
// tree, in the order asked.
import type { ParseTree } from "./markdownTree";

export interface TreeAsk {
  id: number;
  text: string;
}

export type TreeAnswer = { id: number; tree: unknown } | { id: number; error: string };

export function serveTrees(parse: ParseTree): void {
  const scope = self as unknown as { onmessage: ((e: MessageEvent<TreeAsk>) => void) | null; postMessage: (m: TreeAnswer) => void };
  scope.onmessage = (e) => {
    const { id, text } = e.data;
    let answer: TreeAnswer;
    try {
      answer = { id, tree: parse(text) };
    } catch (err) {
      answer = { id, error: String(err) };
    }
    scope.postMessage(answer);
  };
}
