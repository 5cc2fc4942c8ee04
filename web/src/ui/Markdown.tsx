// Markdown of agents, models and notes, rendered as untrusted text: raw HTML
// shows as text, links open through the shell's opener for http, https and
// mailto only, and images are never fetched (they become links).
import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import { openUrl } from "../lib/shell";
import { CodeBlock } from "./CodeBlock";
import { LONG_TEXT_CHARS, LongText } from "./LongText";
import { replyPlugins, WARM_SAMPLE } from "./markdownPlugins";
import { treeParser } from "./markdownTree";
import { MarkdownTrees } from "./markdownTrees";
import { fromTree, useTree } from "./useTree";
import "./markdown.css";

/** The link targets the opener is given; everything else stays plain text. */
export function openableUrl(url: string | undefined | null): string | null {
  if (!url) return null;
  const m = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(url.trim());
  if (!m) return null;
  const scheme = m[1].toLowerCase();
  return scheme === "http" || scheme === "https" || scheme === "mailto" ? url.trim() : null;
}

function Link({ href, children }: { href: string | null; children: ReactNode }) {
  if (!href) return <span className="md-link-off">{children}</span>;
  return (
    <a
      href={href}
      title={href}
      onClick={(e) => {
        e.preventDefault();
        openUrl(href).catch(() => {});
      }}
    >
      {children}
    </a>
  );
}

const components: Components = {
  a: ({ href, children }) => <Link href={openableUrl(href)}>{children}</Link>,
  img: ({ src, alt }) => {
    const url = typeof src === "string" ? src : "";
    return (
      <Link href={openableUrl(url)}>
        <span className="md-image-link">{alt || url}</span>
      </Link>
    );
  },
  pre: ({ children }) => <>{children}</>,
  code: ({ className, children }) => {
    const raw = String(children ?? "");
    const lang = /language-(\S+)/.exec(className ?? "")?.[1];
    if (lang || raw.includes("\n")) return <CodeBlock name={lang} code={raw} maxHeight={420} />;
    return <code>{children}</code>;
  },
};

// Targets are judged by the components above; nothing is rewritten on the way.
const keepUrl = (url: string) => url;

const FENCE = /^\s{0,3}(`{3,}|~{3,})/;

/**
 * Splits a text into blocks at blank lines outside code fences that are
 * followed by an unindented line, so that a growing reply parses only its
 * last block again and a finished one reuses the blocks already drawn.
 */
export function markdownBlocks(text: string): string[] {
  return markdownPieces(text, Infinity, 0);
}

/** White space as `trim` sees it, for the characters replies are made of (others checked by `trim`). */
function isSpace(c: number): boolean {
  return c === 32 || (c >= 9 && c <= 13) || (c > 127 && String.fromCharCode(c).trim() === "");
}

function isBlank(text: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) if (!isSpace(text.charCodeAt(i))) return false;
  return true;
}

/** A block longer than this is drawn as pieces of at most about this many characters. */
export const PIECE_CHARS = 1500;
/** Short blocks that follow each other are drawn together up to this many characters. */
export const MERGE_CHARS = 1000;
/**
 * The same for a text drawn as a LongText: each of its pieces is parsed and
 * drawn in one task, and markdown costs tens of microseconds a character in
 * the window's engine, so its pieces are smaller.
 */
export const LONG_PIECE_CHARS = 600;
export const LONG_MERGE_CHARS = 400;

/** The piece and merge sizes for a text of `length` characters. */
export function pieceSizes(length: number): [number, number] {
  return length > LONG_TEXT_CHARS ? [LONG_PIECE_CHARS, LONG_MERGE_CHARS] : [PIECE_CHARS, MERGE_CHARS];
}
/** A table's delimiter row (`| --- | :-: |`). */
const TABLE_DELIMITER = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

/**
 * Cuts a long block at line ends into pieces of at most `size` characters (a
 * longer line at a character boundary). A code fence open at a cut is closed
 * there and opened again, with its info line, in the next piece; a table cut
 * between its rows starts the next piece with its header again.
 */
function cutBlock(block: string, size: number): string[] {
  const pieces: string[] = [];
  let piece = "";
  let fence: { open: string; marker: string } | null = null;
  let table: string | null = null;
  let previous = "";
  const reopened = () => (fence ? fence.open + "\n" : table ?? "");
  const flush = () => {
    if (piece === reopened()) return;
    pieces.push(fence ? piece + fence.marker + "\n" : piece);
    piece = reopened();
  };
  const lines = block.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const line = i < lines.length - 1 ? lines[i] + "\n" : lines[i];
    if (line === "") continue;
    const m = /^\s{0,3}[`~]/.test(line) ? FENCE.exec(line) : null;
    const closes: boolean = fence !== null && m !== null && line.trim().startsWith(fence.marker);
    if (table !== null && (fence !== null || m !== null || !line.includes("|"))) table = null;
    if (piece.length + line.length > size && !closes) flush();
    let rest = line;
    while (rest.length > size) {
      // After the last space of the piece's second half, else between characters.
      const space = rest.lastIndexOf(" ", size - 1);
      let end = space >= size / 2 ? space + 1 : size;
      const c = rest.charCodeAt(end - 1);
      if (c >= 0xd800 && c <= 0xdbff) end--;
      piece += rest.slice(0, end);
      rest = rest.slice(end);
      flush();
    }
    piece += rest;
    if (fence === null && m === null && table === null && line.includes("|") && previous.includes("|") && TABLE_DELIMITER.test(line) && piece.endsWith(previous + line))
      table = previous + line;
    if (m) fence = fence === null ? { open: line.replace(/\n$/, ""), marker: m[1] } : closes ? null : fence;
    previous = line;
  }
  if (piece !== reopened()) pieces.push(piece);
  return pieces;
}

/**
 * The pieces a text is drawn in: its blocks, runs of short ones drawn
 * together (as they stand in the text, the blank lines between them kept),
 * long ones cut (see `cutBlock`). Only the pieces at the end change while a
 * text grows.
 */
export function markdownPieces(text: string, size = PIECE_CHARS, merge = MERGE_CHARS): string[] {
  const scan = new PieceScan(text, size, merge);
  scan.step(Infinity);
  return scan.pieces;
}

/**
 * The work of `markdownPieces` a stretch of the text at a time: one pass
 * with indexOf and character tests, no text copied but the pieces. A scan
 * of a text that extends an earlier one's goes on from the start of the
 * earlier one's last piece (`extending`).
 */
export class PieceScan {
  readonly pieces: string[] = [];
  private at = 0;
  private start = 0;
  private fence: string | null = null;
  private previousBlank = true;
  // The run of short blocks drawn together: from the first one's start to the last one's end.
  private from = -1;
  private to = -1;
  // Where the last piece's text begins, and how many pieces come before it: the text up to there is final.
  private mark = { at: 0, count: 0 };

  constructor(readonly text: string, readonly size = PIECE_CHARS, readonly merge = MERGE_CHARS) {}

  get done(): boolean {
    return this.at > this.text.length;
  }

  /** A scan of `text`, which begins with the text of `earlier` (a scan done), from its last piece on. */
  static extending(earlier: PieceScan, text: string): PieceScan {
    const scan = new PieceScan(text, earlier.size, earlier.merge);
    const { at, count } = earlier.mark;
    scan.pieces.push(...earlier.pieces.slice(0, count));
    scan.at = scan.start = at;
    scan.mark = { at, count };
    return scan;
  }

  /** Goes on over about `chars` more characters (whole lines); true once the text is done. */
  step(chars: number): boolean {
    const text = this.text;
    const until = this.at + chars;
    while (this.at <= text.length && this.at < until) {
      const at = this.at;
      let end = text.indexOf("\n", at);
      if (end < 0) end = text.length;
      const blank = isBlank(text, at, end);
      let lead = at;
      while (lead < end && lead - at < 3 && isSpace(text.charCodeAt(lead))) lead++;
      const first = text.charCodeAt(lead);
      if (first === 96 || first === 126) {
        const line = text.slice(at, end);
        const m = FENCE.exec(line);
        if (m) {
          if (this.fence === null) this.fence = m[1];
          else if (line.trim().startsWith(this.fence)) this.fence = null;
        }
      }
      if (this.fence === null && blank && !this.previousBlank && end < text.length && end + 1 < text.length && !isSpace(text.charCodeAt(end + 1))) {
        this.block(this.start, at);
        this.start = end + 1;
      }
      this.previousBlank = blank;
      this.at = end + 1;
    }
    if (this.done && this.start <= text.length) {
      if (this.start < text.length) this.block(this.start, text.length);
      if (this.from >= 0) this.pieces.push(text.slice(this.from, this.to));
      this.from = -1;
      this.start = text.length + 1;
    }
    return this.done;
  }

  private block(start: number, end: number): void {
    const text = this.text;
    if (end - start > this.size) {
      if (this.from >= 0) this.pieces.push(text.slice(this.from, this.to));
      this.from = -1;
      this.mark = { at: start, count: this.pieces.length };
      for (const piece of cutBlock(text.slice(start, end), this.size)) this.pieces.push(piece);
    } else if (this.from >= 0 && end - this.from <= this.merge) {
      this.to = end;
    } else {
      if (this.from >= 0) this.pieces.push(text.slice(this.from, this.to));
      this.from = start;
      this.to = end;
      this.mark = { at: start, count: this.pieces.length };
    }
  }
}

/**
 * Characters of a text whose pieces are worked out at once; a longer one's a
 * stretch per task (the scan's first runs, before the engine compiles it,
 * take several microseconds a character).
 */
const SCAN_AT_ONCE = 20_000;
/** The time one stretch of a long text's scan aims at. */
const SCAN_MS = 10;

/**
 * The pieces of `text`, worked out in the same task when it is short or
 * extends the text before by little, else a stretch per task (the pieces
 * found so far meanwhile).
 */
export function usePieces(text: string): readonly string[] {
  const scan = useRef<PieceScan | null>(null);
  const [, setFound] = useState(0);
  let s = scan.current;
  if (!s || s.text !== text) {
    const [size, merge] = pieceSizes(text.length);
    const grows = s && s.done && s.size === size && text.length > s.text.length && text.startsWith(s.text);
    s = grows && s ? PieceScan.extending(s, text) : new PieceScan(text, size, merge);
    s.step(SCAN_AT_ONCE);
    scan.current = s;
  }
  const current = s;
  useEffect(() => {
    if (current.done) return;
    let chars = SCAN_AT_ONCE / 4;
    let timer: ReturnType<typeof setTimeout>;
    const next = () => {
      const started = performance.now();
      current.step(chars);
      chars = Math.max(10_000, Math.round((chars * SCAN_MS) / Math.max(1, performance.now() - started)));
      setFound((n) => n + 1);
      if (!current.done) timer = setTimeout(next, 0);
    };
    timer = setTimeout(next, 0);
    return () => clearTimeout(timer);
  }, [current]);
  // A new list while the scan goes on, so that what it found is drawn.
  return useMemo(() => [...current.pieces], [current, current.pieces.length, current.done]);
}

const Block = memo(function Block({ text }: { text: string }) {
  return (
    <ReactMarkdown remarkPlugins={replyPlugins} components={components} urlTransform={keepUrl}>
      {text}
    </ReactMarkdown>
  );
});

/** The pieces of long replies, parsed by a worker of their own. */
const replyTrees = new MarkdownTrees(
  () => (typeof Worker === "undefined" ? null : new Worker(new URL("./markdown.worker.ts", import.meta.url), { type: "module" })),
  treeParser(replyPlugins),
);

// Made ready as the chat's code loads, before any reply is long.
setTimeout(() => replyTrees.warm(WARM_SAMPLE), 0);

/** A piece of a long reply, drawn from its tree. */
const TreeBlock = memo(function TreeBlock({ text }: { text: string }) {
  const tree = useTree(text, replyTrees);
  return (
    <ReactMarkdown rehypePlugins={[[fromTree, tree]]} components={components} urlTransform={keepUrl}>
      {""}
    </ReactMarkdown>
  );
});

const drawBlock = (text: string) => <TreeBlock text={text} />;
const prepareBlock = (text: string, done: () => void) => replyTrees.ready(text, done);

/**
 * Rendered again only when the text changes, and then only the pieces that
 * changed. A long text keeps only the pieces in or near sight drawn (see
 * `LongText`), each parsed by a worker (see `MarkdownTrees`), so that the
 * page keeps answering whatever its length.
 */
export const Markdown = memo(function Markdown({ text }: { text: string }) {
  const pieces = usePieces(text);
  if (text.length > LONG_TEXT_CHARS) return <LongText pieces={pieces} draw={drawBlock} prepare={prepareBlock} className="chat-md" />;
  return (
    <div className="chat-md">
      {pieces.map((b, i) => (
        <Block key={i} text={b} />
      ))}
    </div>
  );
});
