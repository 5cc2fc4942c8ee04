#!/usr/bin/env python3
"""Builds a self-contained diagram page.

Reads a page made from assets/template.html and replaces its placeholders:

  {{FONT:Geist}}, {{FONT:JetBrainsMono}}  the fonts of assets/fonts, as data URIs
  {{ICON:<slug>}}                          icons/<slug>.svg (or .png) from --icons, else
                                           assets/generic/<slug>.svg, as a data URI
  {{KEY}}                                  the text given with --set KEY=VALUE (HTML-escaped)

It fails, writing nothing, when any placeholder is left unfilled.

Usage: build.py PAGE.html -o OUT.html [--icons DIR] [--set KEY=VALUE ...]
"""
import argparse
import base64
import html
import os
import re
import sys

SKILL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONTS_DIR = os.path.join(SKILL_DIR, "assets", "fonts")
GENERIC_DIR = os.path.join(SKILL_DIR, "assets", "generic")
PLACEHOLDER = re.compile(r"\{\{\s*([A-Za-z_][A-Za-z0-9_]*)(?::([A-Za-z0-9._-]+))?\s*\}\}")
MIME = {".svg": "image/svg+xml", ".png": "image/png", ".woff2": "font/woff2", ".webp": "image/webp"}
ICON_EXTENSIONS = (".svg", ".png", ".webp")


def data_uri(path):
    ext = os.path.splitext(path)[1].lower()
    with open(path, "rb") as f:
        payload = base64.b64encode(f.read()).decode("ascii")
    return "data:%s;base64,%s" % (MIME.get(ext, "application/octet-stream"), payload)


def find_icon(slug, icon_dirs):
    for d in icon_dirs:
        for ext in ICON_EXTENSIONS:
            p = os.path.join(d, slug + ext)
            if os.path.isfile(p):
                return p
    return None


def build(text, icon_dirs, values):
    missing = []

    def replace(m):
        kind, arg = m.group(1), m.group(2)
        if kind == "FONT" and arg:
            p = os.path.join(FONTS_DIR, arg + ".woff2")
            if os.path.isfile(p):
                return data_uri(p)
        elif kind == "ICON" and arg:
            p = find_icon(arg, icon_dirs)
            if p:
                return data_uri(p)
        elif arg is None and kind in values:
            return html.escape(values[kind])
        missing.append(m.group(0))
        return m.group(0)

    out = PLACEHOLDER.sub(replace, text)
    return out, missing


def main(argv=None):
    ap = argparse.ArgumentParser(description="Fill the font and icon placeholders of a diagram page.")
    ap.add_argument("page")
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--icons", default=None, help="folder of fetched icons (default: icons/ beside the page)")
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    args = ap.parse_args(argv)

    values = {}
    for item in args.set:
        key, sep, value = item.partition("=")
        if not sep or not key:
            ap.error("--set needs KEY=VALUE, got %r" % item)
        values[key] = value

    icons = args.icons or os.path.join(os.path.dirname(os.path.abspath(args.page)), "icons")
    with open(args.page, encoding="utf-8") as f:
        text = f.read()
    out, missing = build(text, [icons, GENERIC_DIR], values)
    if missing:
        for m in sorted(set(missing)):
            print("build.py: unfilled placeholder %s" % m, file=sys.stderr)
        return 1
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(out)
    os.replace(tmp, args.output)
    print(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
