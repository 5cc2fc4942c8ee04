"""The stack-diagram skill's scripts, run as they are embedded, on a sample diagram.

Every address they reach is a server of this test on 127.0.0.1.
"""
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

SKILL = os.environ.get("VELTO_STACK_DIAGRAM", "")
CHROMIUM = os.environ.get("VELTO_CHROMIUM", "/usr/bin/chromium")
SVG = b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="#336791"/></svg>'
EVIL_SVGS = {
    "script": b'<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>',
    "onload": b'<svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"/>',
    "external": b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:x="http://www.w3.org/1999/xlink">'
                b'<image x:href="http://example.invalid/a.png"/></svg>',
    "entity": b'<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaa">]><svg xmlns="http://www.w3.org/2000/svg">&a;</svg>',
    "notsvg": b"<html><body>hi</body></html>",
}


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env["no_proxy"] = "*"
    env.update(extra)
    return env


def run(args, **kw):
    return subprocess.run([sys.executable] + args, capture_output=True, text=True, timeout=180, **kw)


class Server:
    """A small HTTP server on 127.0.0.1 that records what it was asked."""

    def __init__(self, handler):
        self.requests = []
        outer = self

        class H(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def _do(self):
                n = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(n) if n else b""
                outer.requests.append((self.command, self.path, dict(self.headers), body))
                status, ctype, data = handler(self.command, self.path, body)
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_POST = do_DELETE = _do

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def first_pixel(png_path):
    """RGB of the top-left pixel (the first pixel of the first row is stored raw for every filter)."""
    with open(png_path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, ctype = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, _, ctype = struct.unpack(">IIBB", chunk[:10])
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw = zlib.decompress(idat)
    return (width, height), tuple(raw[1:4])


SAMPLE = """
  <div class="group" style="left:264px; top:80px; width:216px; height:128px"><div class="label">Data</div></div>
  <svg id="edges" width="520" height="240" viewBox="0 0 520 240" xmlns="http://www.w3.org/2000/svg">
    <defs><marker id="arrow-sync" class="sync" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7"
      markerHeight="7" orient="auto-start-reverse"><path d="M0 0 L10 5 L0 10 z"></path></marker></defs>
    <path class="sync" d="M 202 152 H 286" marker-end="url(#arrow-sync)"></path>
    <text class="halo" x="244" y="146" text-anchor="middle">SQL</text>
  </svg>
  <div class="node" style="left:32px; top:120px"><img src="{{ICON:customer}}" alt=""><div><div class="name">App</div><div class="detail">v2</div></div></div>
  <div class="node" style="left:288px; top:120px"><img src="{{ICON:postgresql}}" alt=""><div><div class="name">Postgres</div><div class="detail">16</div></div></div>
"""


@unittest.skipUnless(SKILL and os.path.isdir(SKILL), "the staged stack-diagram skill is not built")
class StackDiagramTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="stack-diagram-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def script(self, name):
        return os.path.join(SKILL, "scripts", name)

    def sample_page(self, icons=True):
        with open(os.path.join(SKILL, "assets", "template.html"), encoding="utf-8") as f:
            page = f.read()
        page = page.replace('style="width: 1200px; height: 720px" data-width="1200" data-height="720"',
                            'style="width: 520px; height: 240px" data-width="520" data-height="240"')
        start = page.index("  <!-- GROUPS")
        end = page.index("</main>")
        page = page[:start] + SAMPLE + page[end:]
        path = os.path.join(self.tmp, "diagram.html")
        with open(path, "w", encoding="utf-8") as f:
            f.write(page)
        if icons:
            os.makedirs(os.path.join(self.tmp, "icons"), exist_ok=True)
            with open(os.path.join(self.tmp, "icons", "postgresql.svg"), "wb") as f:
                f.write(SVG)
            shutil.copy(os.path.join(SKILL, "assets", "generic", "user.svg"),
                        os.path.join(self.tmp, "icons", "customer.svg"))
        return path

    def build(self, page):
        out = os.path.join(self.tmp, "diagram.built.html")
        r = run([self.script("build.py"), page, "-o", out, "--set", "TITLE=Sample <stack>", "--set", "SUBTITLE=test"])
        return r, out

    def test_build_fills_every_placeholder(self):
        r, out = self.build(self.sample_page())
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, encoding="utf-8") as f:
            built = f.read()
        self.assertNotIn("{{", built)
        self.assertEqual(built.count("data:font/woff2;base64,d09GMg"), 2)  # "wOF2" magic
        self.assertEqual(built.count("data:image/svg+xml;base64,"), 2)
        self.assertIn("Sample &lt;stack&gt;", built)

    def test_build_fails_and_writes_nothing_when_a_placeholder_is_left(self):
        page = self.sample_page(icons=False)
        r, out = self.build(page)
        self.assertEqual(r.returncode, 1)
        self.assertIn("{{ICON:postgresql}}", r.stderr)
        self.assertIn("{{ICON:customer}}", r.stderr)
        self.assertFalse(os.path.exists(out))
        # A missing --set value is reported too.
        r = run([self.script("build.py"), self.sample_page(), "-o", out])
        self.assertEqual(r.returncode, 1)
        self.assertIn("{{TITLE}}", r.stderr)

    @unittest.skipUnless(os.path.exists(CHROMIUM), "no chromium")
    def test_render_png_light_and_dark(self):
        r, built = self.build(self.sample_page())
        self.assertEqual(r.returncode, 0, r.stderr)
        png = os.path.join(self.tmp, "diagram.png")
        r = run([self.script("render_png.py"), built, "-o", png, "--browser", CHROMIUM, "--no-sandbox"])
        self.assertEqual(r.returncode, 0, r.stderr)
        dark = os.path.join(self.tmp, "diagram-dark.png")
        (size_l, light_px), (size_d, dark_px) = first_pixel(png), first_pixel(dark)
        self.assertEqual(size_l, (1040, 480))
        self.assertEqual(size_d, (1040, 480))
        self.assertGreater(sum(light_px), 600)  # the light background #f7f7f5
        self.assertLess(sum(dark_px), 60)       # the dark background #0b0b0f
        # An unbuilt page is refused before any browser starts.
        r = run([self.script("render_png.py"), self.sample_page(), "--browser", "/nonexistent"])
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("build.py", r.stderr)

    def test_fetch_icons_walks_the_chain_and_rejects_unsafe_svgs(self):
        def handler(method, path, body):
            if path.startswith("/b/postgresql.svg"):
                return 200, "image/svg+xml", SVG
            for name, data in EVIL_SVGS.items():
                if path.startswith("/b/%s.svg" % name):
                    return 200, "image/svg+xml", data
            return 404, "text/plain", b"no"

        srv = Server(handler)
        self.addCleanup(srv.close)
        base = "http://127.0.0.1:%d" % srv.port
        env = clean_env(STACK_DIAGRAM_ICON_SOURCES="%s/a/{name}.svg %s/b/{name}.svg" % (base, base))
        out = os.path.join(self.tmp, "icons")
        names = ["postgresql", "generic:user=customer", "missing=gone"] + ["%s=bad-%s" % (n, n) for n in EVIL_SVGS]
        r = run([self.script("fetch_icons.py"), "-o", out] + names, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(manifest["postgresql"]["source"], "127.0.0.1:%d" % srv.port)
        self.assertEqual(manifest["postgresql"]["url"], base + "/b/postgresql.svg")
        with open(os.path.join(out, "postgresql.svg"), "rb") as f:
            self.assertEqual(f.read(), SVG)
        for slug in ["customer", "gone"] + ["bad-%s" % n for n in EVIL_SVGS]:
            self.assertEqual(manifest[slug]["source"], "generic", slug)
            with open(os.path.join(out, slug + ".svg"), "rb") as f:
                self.assertNotIn(b"alert", f.read())
        paths = [p for _, p, _, _ in srv.requests]
        self.assertIn("/a/postgresql.svg", paths)
        self.assertNotIn("/a/user.svg", paths)  # a generic icon is not looked up
        # A second run keeps what the manifest has and asks nothing.
        before = len(srv.requests)
        r = run([self.script("fetch_icons.py"), "-o", out, "postgresql"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("kept", r.stdout)
        self.assertEqual(len(srv.requests), before)
        # Names that could climb out of the folder are refused.
        r = run([self.script("fetch_icons.py"), "-o", out, "x=../evil"], env=env)
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "evil.svg")))

    def test_share_sends_only_with_yes_and_deletes_with_the_kept_token(self):
        def handler(method, path, body):
            if method == "POST" and path == "/api/posts":
                return 200, "application/json", json.dumps(
                    {"id": "p1", "url": "http://127.0.0.1/p/p1", "deleteToken": "tok"}).encode()
            if method == "GET" and path.startswith("/api/posts"):
                return 200, "application/json", json.dumps({"posts": [{"id": "p1", "title": "T", "url": "u"}]}).encode()
            if method == "DELETE" and path == "/api/posts/p1":
                return 200, "application/json", b"{}"
            return 404, "text/plain", b"no"

        srv = Server(handler)
        self.addCleanup(srv.close)
        env = clean_env(STACK_DIAGRAM_GALLERY="http://127.0.0.1:%d/api" % srv.port)
        png = os.path.join(self.tmp, "d.png")
        with open(png, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 32)
        r = run([self.script("share.py"), "submit", png, "--title", "T"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Nothing was sent", r.stdout)
        self.assertEqual(srv.requests, [])
        r = run([self.script("share.py"), "submit", png, "--title", "T", "--yes"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        method, path, _, body = srv.requests[0]
        self.assertEqual((method, path), ("POST", "/api/posts"))
        self.assertEqual(json.loads(body)["title"], "T")
        record = png + ".share.json"
        self.assertEqual(os.stat(record).st_mode & 0o777, 0o600)
        r = run([self.script("share.py"), "list"], env=env)
        self.assertIn("p1", r.stdout)
        r = run([self.script("share.py"), "delete", "p1", "--record", record, "--yes"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        method, path, headers, _ = srv.requests[-1]
        self.assertEqual((method, path, headers.get("Authorization")), ("DELETE", "/api/posts/p1", "Bearer tok"))


if __name__ == "__main__":
    unittest.main()
