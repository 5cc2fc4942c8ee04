// A markdown text made into its HTML tree (hast) by the same steps the
// markdown component takes before it makes elements: micromark with the given
// remark plugins, then remark-rehype. Used off the page by the markdown
// worker, and on it where no worker runs.
import type { Root } from "hast";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified, type PluggableList } from "unified";

export type ParseTree = (text: string) => Root;

interface Node {
  position?: unknown;
  children?: Node[];
}

/** Source places are of no use to the drawing and only make the tree longer to pass on. */
function dropPositions(node: Node): void {
  delete node.position;
  if (node.children) for (const child of node.children) dropPositions(child);
}

/** The parser of one set of remark plugins, made once. */
export function treeParser(remarkPlugins: PluggableList): ParseTree {
  // As the markdown component's own: raw HTML kept as nodes, for its plugins or its drawing to turn into text.
  const processor = unified().use(remarkParse).use(remarkPlugins).use(remarkRehype, { allowDangerousHtml: true }).freeze();
  return (text) => {
    const tree = processor.runSync(processor.parse(text)) as Root;
    dropPositions(tree);
    return tree;
  };
}
