// The remark plugins of notes' markdown, apart from the components so that
// the note worker takes them without React.
import remarkGfm from "remark-gfm";
import type { PluggableList } from "unified";
import { wikiMatches } from "./notes";

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
  data?: Record<string, unknown>;
}

const SKIP = new Set(["code", "inlineCode", "link", "linkReference"]);

/** Raw HTML becomes text; [[links]] in text become wiki-link nodes drawn as buttons. */
function remarkNoteLinks() {
  const walk = (node: MdNode) => {
    if (!node.children) return;
    const out: MdNode[] = [];
    for (const child of node.children) {
      if (child.type === "html") {
        out.push({ type: "text", value: child.value ?? "" });
        continue;
      }
      if (child.type === "text" && child.value) {
        const text = child.value;
        const found = wikiMatches(text);
        let at = 0;
        for (const m of found) {
          if (m.start > at) out.push({ type: "text", value: text.slice(at, m.start) });
          out.push({
            type: "wikiLink",
            data: { hName: "button", hProperties: { dataWikiTarget: m.target } },
            children: [{ type: "text", value: m.label }],
          });
          at = m.end;
        }
        if (at < text.length) out.push(at === 0 ? child : { type: "text", value: text.slice(at) });
        continue;
      }
      if (!SKIP.has(child.type)) walk(child);
      out.push(child);
    }
    node.children = out;
  };
  return (tree: MdNode) => walk(tree);
}

export const notePlugins: PluggableList = [remarkGfm, remarkNoteLinks];
