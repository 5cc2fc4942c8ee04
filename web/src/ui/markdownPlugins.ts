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
