// Markdown of agents, models and notes, rendered as untrusted text: raw HTML
// shows as text, links open through the shell's opener for http, https and
// mailto only, and images are never fetched (they become links).
import { memo, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openUrl } from "../../../lib/shell";
import { CodeBlock } from "./CodeBlock";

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

const remarkPlugins = [remarkGfm, remarkHtmlAsText];
// Targets are judged by the components above; nothing is rewritten on the way.
const keepUrl = (url: string) => url;

/**
 * Splits a text into blocks at blank lines outside code fences that are
 * followed by an unindented line, so that a growing reply parses only its
 * last block again and a finished one reuses the blocks already drawn.
 */
export function markdownBlocks(text: string): string[] {
  const blocks: string[] = [];
  const lines = text.split("\n");
  let fence: string | null = null;
  let start = 0;
  let at = 0;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const m = /^\s{0,3}(`{3,}|~{3,})/.exec(line);
    if (m) {
      if (fence === null) fence = m[1];
      else if (line.trim().startsWith(fence)) fence = null;
    }
    const next = lines[i + 1];
    if (fence === null && line.trim() === "" && i > 0 && lines[i - 1].trim() !== "" && next !== undefined && /^\S/.test(next)) {
      blocks.push(text.slice(start, at));
      start = at + line.length + 1;
    }
    at += line.length + 1;
  }
  if (start < text.length) blocks.push(text.slice(start));
  return blocks;
}

const Block = memo(function Block({ text }: { text: string }) {
  return (
    <ReactMarkdown remarkPlugins={remarkPlugins} components={components} urlTransform={keepUrl}>
      {text}
    </ReactMarkdown>
  );
});

/** Rendered again only when the text changes, and then only the blocks that changed. */
export const Markdown = memo(function Markdown({ text }: { text: string }) {
  return (
    <div className="chat-md">
      {markdownBlocks(text).map((b, i) => (
        <Block key={i} text={b} />
      ))}
    </div>
  );
});
