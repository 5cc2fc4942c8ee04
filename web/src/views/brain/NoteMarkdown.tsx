// A note's body as markdown. Notes are untrusted: raw HTML shows as text,
// only http, https and mailto links leave the page (through the shell's
// opener), images are never fetched, and [[links]] become buttons.
import { createContext, memo, useContext, useMemo, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import { openUrl } from "../../lib/shell";
import { LONG_TEXT_CHARS, LongText } from "../../ui/LongText";
import { openableUrl, usePieces } from "../../ui/Markdown";
import { treeParser } from "../../ui/markdownTree";
import { MarkdownTrees } from "../../ui/markdownTrees";
import { WARM_SAMPLE } from "../../ui/markdownPlugins";
import { fromTree, useTree } from "../../ui/useTree";
import { notePlugins } from "./noteLinks";
import { isUnresolved, safeHref } from "./notes";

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
    <Markdown remarkPlugins={notePlugins} urlTransform={safeHref} components={components}>
      {text}
    </Markdown>
  );
});

/** The pieces of long notes, parsed by a worker of their own. */
const noteTrees = new MarkdownTrees(
  () => (typeof Worker === "undefined" ? null : new Worker(new URL("./note.worker.ts", import.meta.url), { type: "module" })),
  treeParser(notePlugins),
);

// Made ready as the brain's code loads, before a note is opened.
setTimeout(() => noteTrees.warm(WARM_SAMPLE + "\n\n[[Nota]]"), 0);

/** A piece of a long note, drawn from its tree. */
const TreePiece = memo(function TreePiece({ text }: { text: string }) {
  const tree = useTree(text, noteTrees);
  return (
    <Markdown rehypePlugins={[[fromTree, tree]]} urlTransform={safeHref} components={components}>
      {""}
    </Markdown>
  );
});

const drawPiece = (text: string) => <TreePiece text={text} />;
const preparePiece = (text: string, done: () => void) => noteTrees.ready(text, done);

/**
 * The note drawn in pieces of whole blocks (long ones cut at line ends): a
 * long note keeps only the pieces in or near sight drawn (see `LongText`),
 * each parsed by a worker, so that it never holds the page. A change of the body draws again only the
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
        <LongText pieces={pieces} draw={drawPiece} prepare={preparePiece} className="chat-md note-md" />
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
