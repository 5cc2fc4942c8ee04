#!/usr/bin/env python3
"""Downloads brand logos for a diagram through a chain of public icon sources.

Each name is tried against the sources in order; the first answer that is a
clean SVG (no scripts, no event handlers, no external references, at most
512 KiB) is saved as OUT/<slug>.svg. When every source fails, the generic icon
given with `slug=generic:<name>` (or assets/generic/server.svg) is copied
instead. OUT/manifest.json records, for each slug, the file, the source, the
address and the SHA-256 of the content; slugs already in it are skipped unless
--force is given.

Usage: fetch_icons.py [-o icons] [--force] NAME[=SLUG] ...
  NAME    the logo to look for, as the sources name it (postgresql, redis, nginx)
  SLUG    the file name to save it under (default: NAME)
Sources, in order (override with STACK_DIAGRAM_ICON_SOURCES, URL templates with
{name} separated by spaces):
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import sys
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

SKILL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERIC_DIR = os.path.join(SKILL_DIR, "assets", "generic")
DEFAULT_SOURCES = (
    "https://cdn.jsdelivr.net/gh/devicons/devicon@latest/icons/{name}/{name}-original.svg",
    "https://api.iconify.design/logos/{name}.svg",
    "https://cdn.jsdelivr.net/npm/simple-icons@latest/icons/{name}.svg",
)
__doc__ += "".join("  %s\n" % s for s in DEFAULT_SOURCES)
MAX_BYTES = 512 * 1024
TIMEOUT = 15
NAME_RE = re.compile(r"^[a-z0-9][a-z0-9._-]{0,63}$")
EVENT_ATTR = re.compile(r"^on", re.I)
EXTERNAL_URL = re.compile(r"url\(\s*(?!['\"]?#)", re.I)


def sources():
    env = os.environ.get("STACK_DIAGRAM_ICON_SOURCES")
    if env is not None:
        return [s for s in env.split() if s]
    return list(DEFAULT_SOURCES)


def clean_svg(data):
    """True when `data` is an SVG document without active or external content."""
    if len(data) > MAX_BYTES or b"<!ENTITY" in data or b"<!DOCTYPE" in data:
        return False
    try:
        root = ET.fromstring(data)
    except ET.ParseError:
        return False
    if root.tag.rsplit("}", 1)[-1] != "svg":
        return False
    for el in root.iter():
        tag = el.tag.rsplit("}", 1)[-1].lower() if isinstance(el.tag, str) else ""
        if tag in ("script", "foreignobject", "iframe", "embed", "object"):
            return False
        for key, value in el.attrib.items():
            local = key.rsplit("}", 1)[-1]
            if EVENT_ATTR.match(local):
                return False
            if local == "href" and not (value.startswith("#") or value.startswith("data:image/")):
                return False
            if EXTERNAL_URL.search(value):
                return False
        if tag == "style" and el.text and ("@import" in el.text or EXTERNAL_URL.search(el.text)):
            return False
    return True


def fetch(url):
    if not (url.startswith("https://") or url.startswith("http://")):
        return None
    req = urllib.request.Request(url, headers={"User-Agent": "stack-diagram-fetch-icons/1"})
    try:
        with urllib.request.urlopen(req, timeout=TIMEOUT) as resp:
            if resp.status != 200:
                return None
            data = resp.read(MAX_BYTES + 1)
    except (urllib.error.URLError, OSError, ValueError):
        return None
    return data if len(data) <= MAX_BYTES else None


def save(out_dir, slug, data):
    path = os.path.join(out_dir, slug + ".svg")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return path


def main(argv=None):
    ap = argparse.ArgumentParser(description="Fetch brand logos for a stack diagram.",
                                 formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    ap.add_argument("names", nargs="+", metavar="NAME[=SLUG]")
    ap.add_argument("-o", "--out", default="icons")
    ap.add_argument("--force", action="store_true", help="fetch again slugs that the manifest already has")
    args = ap.parse_args(argv)

    os.makedirs(args.out, exist_ok=True)
    manifest_path = os.path.join(args.out, "manifest.json")
    manifest = {}
    if os.path.isfile(manifest_path):
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)

    failed = 0
    for item in args.names:
        name, _, slug = item.partition("=")
        slug = slug or name
        generic = None
        if name.startswith("generic:"):
            generic, name = name[len("generic:"):], None
        if (name is not None and not NAME_RE.match(name)) or not NAME_RE.match(slug) or \
                (generic is not None and not NAME_RE.match(generic)):
            print("fetch_icons.py: bad name %r" % item, file=sys.stderr)
            failed += 1
            continue
        if slug in manifest and not args.force and os.path.isfile(os.path.join(args.out, manifest[slug]["file"])):
            print("%s: kept (%s)" % (slug, manifest[slug]["source"]))
            continue
        entry = None
        if name is not None:
            for template in sources():
                url = template.replace("{name}", name)
                data = fetch(url)
                if data is not None and clean_svg(data):
                    save(args.out, slug, data)
                    entry = {"file": slug + ".svg", "source": template.split("/")[2], "url": url,
                             "sha256": hashlib.sha256(data).hexdigest()}
                    break
        if entry is None:
            base = generic or "server"
            src = os.path.join(GENERIC_DIR, base + ".svg")
            if not os.path.isfile(src):
                print("fetch_icons.py: no generic icon %r" % base, file=sys.stderr)
                failed += 1
                continue
            shutil.copyfile(src, os.path.join(args.out, slug + ".svg"))
            with open(src, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            entry = {"file": slug + ".svg", "source": "generic", "url": None, "sha256": digest}
            if name is not None:
                print("%s: no source had it; using the generic %s icon" % (slug, base), file=sys.stderr)
        manifest[slug] = entry
        print("%s: %s" % (slug, entry["source"]))

    tmp = manifest_path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2, sort_keys=True)
        f.write("\n")
    os.replace(tmp, manifest_path)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
