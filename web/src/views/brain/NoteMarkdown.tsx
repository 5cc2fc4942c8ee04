// A note's body as markdown. Notes are untrusted: raw HTML shows as text,
// only http, https and mailto links leave the page (through the shell's
// opener), images are never fetched, and [[links]] become buttons.
import { createContext, memo, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openUrl } from "../../lib/shell";
import { markdownBlocks, openableUrl } from "../../ui/Markdown";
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

/** A piece of a note is at least this long (bytes); the first is drawn at once, the others in later tasks. */
export const PIECE_BYTES = 1500;
const STEP_SHORT_MS = 12;
const STEP_LONG_MS = 30;

/**
 * A note body cut into pieces of whole blocks (at blank lines outside code
 * fences), each about PIECE_BYTES long; joined with line feeds they give the
 * body back.
 */
export function notePieces(body: string): string[] {
  const pieces: string[] = [];
  let piece: string | null = null;
  for (const block of markdownBlocks(body)) {
    piece = piece === null ? block : piece + "\n" + block;
    if (piece.length >= PIECE_BYTES) {
      pieces.push(piece);
      piece = null;
    }
  }
  if (piece !== null) pieces.push(piece);
  return pieces;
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

/**
 * The note drawn piece by piece: the first piece at once, the others a few
 * per task (as many as keep the task short), so that a long note never holds
 * the page. A change of the body draws again only the pieces whose text changed.
 */
export const NoteMarkdown = memo(function NoteMarkdown({
  body, unresolved, onLink,
}: { body: string; unresolved: readonly string[]; onLink: (target: string) => void }) {
  const pieces = useMemo(() => notePieces(body), [body]);
  const [drawn, setDrawn] = useState(1);
  // Pieces per task: doubled while a task stays short, halved when one grows long.
  const step = useRef({ batch: 1, started: 0 });
  useEffect(() => {
    const s = step.current;
    if (s.started) {
      const took = performance.now() - s.started;
      s.batch = took < STEP_SHORT_MS ? Math.min(s.batch * 2, 64) : took > STEP_LONG_MS ? Math.max(1, s.batch >> 1) : s.batch;
      s.started = 0;
    }
    if (drawn >= pieces.length) return;
    const timer = setTimeout(() => {
      s.started = performance.now();
      setDrawn((n) => n + s.batch);
    }, 0);
    return () => clearTimeout(timer);
  }, [drawn, pieces]);
  const links = useMemo(() => ({ unresolved, onLink }), [unresolved, onLink]);
  return (
    <Links.Provider value={links}>
      <div className="chat-md note-md">
        {pieces.slice(0, drawn).map((text, i) => (
          <Piece key={i} text={text} />
        ))}
      </div>
    </Links.Provider>
  );
});
