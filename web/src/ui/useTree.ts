// A piece of a long text drawn from its tree (see `MarkdownTrees`).
import type { Root } from "hast";
import { useReducer, useRef } from "react";
import type { MarkdownTrees } from "./markdownTrees";

/**
 * The tree to draw `text` with: the worker's when it is at hand. While the
 * tree of a changed text (a growing reply's last piece) is on its way, the
 * one before stays drawn; a piece with nothing drawn yet is parsed here.
 */
export function useTree(text: string, trees: MarkdownTrees): Root {
  const [, arrived] = useReducer((n: number) => n + 1, 0);
  const shown = useRef<{ text: string; tree: Root } | null>(null);
  const was = shown.current;
  if (was === null || was.text !== text) {
    if (was === null || trees.has(text) || trees.ready(text, arrived)) shown.current = { text, tree: trees.tree(text) };
  }
  return shown.current!.tree;
}

/** A rehype plugin that puts a tree made beforehand in the place of the (empty) parsed one. */
export function fromTree(tree: Root) {
  return () => tree;
}
