// The remark plugins of replies' markdown, apart from the components so that
// the markdown worker takes them without React.
import remarkGfm from "remark-gfm";
import type { PluggableList } from "unified";

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

/** Turns every raw HTML node into a text node with the same characters. */
function remarkHtmlAsText() {
  const walk = (node: MdNode) => {
    if (!node.children) return;
    for (const child of node.children) {
      if (child.type === "html") child.type = "text";
      else walk(child);
    }
  };
  return (tree: MdNode) => walk(tree);
}

export const replyPlugins: PluggableList = [remarkGfm, remarkHtmlAsText];

/** A short text with the usual blocks and marks, parsed once to make a worker's parser ready. */
export const WARM_SAMPLE = [
  "# Título",
  "Texto con **negrita**, _cursiva_, `código`, [un enlace](https://example.org) y https://example.org.",
  "- uno\n- dos\n  - dentro\n\n1. primero",
  "```ts\nconst x = 1;\n```",
  "| a | b |\n|---|---|\n| 1 | 2 |",
  "> cita <b>raw</b>",
].join("\n\n");
