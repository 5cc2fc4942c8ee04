#!/usr/bin/env python3
"""Renders a built diagram page to PNG in a headless browser, light and dark.

Uses Playwright's Chromium when the `playwright` module is installed, else a
Chromium or Chrome program (--browser, $CHROMIUM, or chromium, chromium-browser,
google-chrome on PATH) in headless screenshot mode. The page size comes from
the canvas's data-width and data-height.

Usage: render_png.py PAGE.html [-o OUT.png] [--theme light|dark|both] [--scale 2]
       [--browser PATH] [--no-sandbox]
With --theme both (the default) it writes OUT.png and OUT-dark.png.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from urllib.request import pathname2url

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
BROWSERS = ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable")


def canvas_size(text):
    w = re.search(r'id="canvas"[^>]*data-width="(\d+)"', text)
    h = re.search(r'id="canvas"[^>]*data-height="(\d+)"', text)
    if not w or not h:
        raise SystemExit("render_png.py: the page has no canvas with data-width and data-height")
    return int(w.group(1)), int(h.group(1))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or not head.startswith(PNG_SIGNATURE):
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def find_browser(given):
    for candidate in (given, os.environ.get("CHROMIUM")):
        if candidate:
            return candidate if os.path.sep in candidate else shutil.which(candidate)
    for name in BROWSERS:
        p = shutil.which(name)
        if p:
            return p
    return None


def render_with_browser(browser, url, out, size, scale, no_sandbox):
    with tempfile.TemporaryDirectory(prefix="stack-diagram-") as profile:
        cmd = [
            browser, "--headless=new", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--disable-default-apps", "--disable-extensions", "--mute-audio",
            "--user-data-dir=" + profile, "--window-size=%d,%d" % size,
            "--force-device-scale-factor=%s" % scale, "--virtual-time-budget=3000",
            "--screenshot=" + out, url,
        ]
        if no_sandbox:
            cmd.insert(1, "--no-sandbox")
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if proc.returncode != 0 or not os.path.isfile(out):
            sys.stderr.write(proc.stderr.decode("utf-8", "replace")[-2000:])
            raise SystemExit("render_png.py: the browser could not render %s" % url)


def render_with_playwright(url, jobs, size, scale, no_sandbox):
    from playwright.sync_api import sync_playwright  # noqa: imported only when present

    with sync_playwright() as p:
        args = ["--no-sandbox"] if no_sandbox else []
        browser = p.chromium.launch(args=args)
        try:
            for theme, out in jobs:
                page = browser.new_page(viewport={"width": size[0], "height": size[1]}, device_scale_factor=scale,
                                        color_scheme=theme)
                page.goto(url + "#theme=" + theme)
                page.evaluate("document.fonts.ready")
                page.locator("#canvas").screenshot(path=out)
                page.close()
        finally:
            browser.close()


def main(argv=None):
    ap = argparse.ArgumentParser(description="Render a diagram page to PNG.")
    ap.add_argument("page")
    ap.add_argument("-o", "--output")
    ap.add_argument("--theme", choices=("light", "dark", "both"), default="both")
    ap.add_argument("--scale", type=float, default=2.0)
    ap.add_argument("--browser", help="Chromium or Chrome program to use instead of Playwright")
    ap.add_argument("--no-sandbox", action="store_true", help="start the browser without its sandbox")
    args = ap.parse_args(argv)

    page = os.path.abspath(args.page)
    with open(page, encoding="utf-8") as f:
        text = f.read()
    if "{{" in text and re.search(r"\{\{\s*[A-Za-z_]", text):
        raise SystemExit("render_png.py: the page still has placeholders; run scripts/build.py first")
    size = canvas_size(text)
    base = args.output or os.path.splitext(page)[0] + ".png"
    stem, ext = os.path.splitext(base)
    themes = ("light", "dark") if args.theme == "both" else (args.theme,)
    jobs = [(t, base if (t == "light" or args.theme == "dark") else stem + "-dark" + (ext or ".png")) for t in themes]
    url = "file://" + pathname2url(page)
    no_sandbox = args.no_sandbox or (hasattr(os, "geteuid") and os.geteuid() == 0)
    scale = ("%g" % args.scale)

    browser = find_browser(args.browser) if args.browser or os.environ.get("CHROMIUM") else None
    used_playwright = False
    if browser is None:
        try:
            import playwright  # noqa: F401
            used_playwright = True
        except ImportError:
            browser = find_browser(None)
    if used_playwright:
        render_with_playwright(url, jobs, size, args.scale, no_sandbox)
    else:
        if browser is None:
            raise SystemExit("render_png.py: no headless browser found (install Playwright or Chromium)")
        for theme, out in jobs:
            if os.path.exists(out):
                os.remove(out)
            started = time.time()
            render_with_browser(browser, url + "#theme=" + theme, out, size, scale, no_sandbox)
            if not png_size(out):
                raise SystemExit("render_png.py: %s is not a PNG (%.1fs)" % (out, time.time() - started))
    for _, out in jobs:
        dims = png_size(out)
        if not dims:
            raise SystemExit("render_png.py: %s was not written" % out)
        print("%s %dx%d" % (out, dims[0], dims[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
