// A note's body as markdown. Notes are untrusted: raw HTML shows as text,
// only http, https and mailto links leave the page (through the shell's
// opener), images are never fetched, and [[links]] become buttons.
import { createContext, memo, useContext, useMemo, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openUrl } from "../../lib/shell";
import { LONG_TEXT_CHARS, LongText } from "../../ui/LongText";
import { openableUrl, usePieces } from "../../ui/Markdown";
import { isUnresolved, safeHref, wikiMatches } from "./notes";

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

const plugins = [remarkGfm, remarkNoteLinks];

function open(href: string | undefined) {
  const url = openableUrl(href);
  if (url) openUrl(url).catch(() => {});
}

/** What the [[links]] of a drawn note need: which targets are missing, and what a click does. */
const Links = createContext<{ unresolved: readonly string[]; onLink: (target: string) => void }>({ unresolved: [], onLink: () => {} });

function WikiLink(props: { "data-wiki-target"?: string; children?: ReactNode }) {
  const { unresolved, onLink } = useContext(Links);
  const target = String(props["data-wiki-target"] ?? "");
  const missing = isUnresolved(target, unresolved);
  return (
    <button
      type="button"
      className={"wiki-link" + (missing ? " missing" : "")}
      title={missing ? "Todavía no existe: pulsa para crearla" : undefined}
      data-wiki-target={target}
      onClick={() => onLink(target)}
    >
      {props.children}
    </button>
  );
}

const components: Components = {
  a: ({ href, children }) => (
    <a href={href || undefined} onClick={(e) => {
      e.preventDefault();
      open(href);
    }}>
      {children}
    </a>
  ),
  img: ({ src, alt }) => {
    const href = typeof src === "string" ? src : "";
    return (
      <a className="note-image" href={href || undefined} onClick={(e) => {
        e.preventDefault();
        open(href);
      }}>
        {alt || href || "imagen"}
      </a>
    );
  },
  button: WikiLink as Components["button"],
};

/** One piece, parsed and drawn again only when its own text changes. */
const Piece = memo(function Piece({ text }: { text: string }) {
  return (
    <Markdown remarkPlugins={plugins} urlTransform={safeHref} components={components}>
      {text}
    </Markdown>
  );
});

const drawPiece = (text: string) => <Piece text={text} />;

/**
 * The note drawn in pieces of whole blocks (long ones cut at line ends): a
 * long note keeps only the pieces in or near sight drawn (see `LongText`),
 * so that it never holds the page. A change of the body draws again only the
 * pieces whose text changed.
 */
export const NoteMarkdown = memo(function NoteMarkdown({
  body, unresolved, onLink,
}: { body: string; unresolved: readonly string[]; onLink: (target: string) => void }) {
  const pieces = usePieces(body);
  const links = useMemo(() => ({ unresolved, onLink }), [unresolved, onLink]);
  return (
    <Links.Provider value={links}>
      {body.length > LONG_TEXT_CHARS ? (
        <LongText pieces={pieces} draw={drawPiece} className="chat-md note-md" />
      ) : (
        <div className="chat-md note-md">
          {pieces.map((text, i) => (
            <Piece key={i} text={text} />
          ))}
        </div>
      )}
    </Links.Provider>
  );
});
