"""The real velto window under Xvfb, driven by WebKitWebDriver.

Environment (set by CTest): VELTO_EXE (the velto binary), VELTO_ASSET_DIR
(the folder that was embedded), VELTO_ARTIFACT_DIR (where the screenshot goes)."""

import base64
import json
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession, deadline_in, wait_until  # noqa: E402


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.w = WindowSession(os.environ["VELTO_EXE"]).open()
        cls.w.wait_for("return document.readyState === 'complete' && !!window.__veltoReceive")
        # The started window, before any test changes the page.
        cls.out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        os.makedirs(cls.out_dir, exist_ok=True)
        shot = os.path.join(cls.out_dir, "velto-window.png")
        cls.w.settle(1.5)  # the painted frame reaches the X screen a little later
        cls.w.root_shot(shot)
        with open(shot, "rb") as f:
            cls.window_png = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.w.close()

    def test_page_comes_from_the_embedded_table(self):
        w = self.w
        self.assertEqual(w.cmd("GET", "/url"), "velto://localhost/")
        self.assertEqual(w.cmd("GET", "/title"), "Velto")
        asset_dir = os.environ["VELTO_ASSET_DIR"]
        with open(os.path.join(asset_dir, "index.html"), encoding="utf-8") as f:
            index = f.read()
        got = w.async_script("""
            const done = arguments[arguments.length - 1];
            (async () => {
              const r = await fetch('/index.html');
              const out = { status: r.status, type: r.headers.get('content-type'), text: await r.text() };
              const src = document.querySelector('script[type=module]').getAttribute('src');
              const js = await fetch(src);
              out.jsType = js.headers.get('content-type');
              try { await fetch('/assets/'); out.folder = 'found'; } catch (e) { out.folder = 'missing'; }
              try { await fetch('/no-such-file.txt'); out.missing = 'found'; } catch (e) { out.missing = 'missing'; }
              out.secure = window.isSecureContext;
              out.uuid = typeof crypto.randomUUID === 'function';
              return out;
            })().then(done, (e) => done({ error: String(e) }));""")
        self.assertEqual(got.get("status"), 200, got)
        self.assertTrue(got["type"].startswith("text/html"), got["type"])
        self.assertEqual(got["text"], index)
        self.assertTrue(got["jsType"].startswith("text/javascript"), got["jsType"])
        self.assertEqual(got["folder"], "missing")
        self.assertEqual(got["missing"], "missing")
        self.assertTrue(got["secure"])
        self.assertTrue(got["uuid"])

    def test_invoke_reaches_the_dispatcher_and_answers(self):
        w = self.w
        shell = w.invoke("default_shell")
        self.assertIsInstance(shell.get("ok"), str, shell)
        self.assertTrue(shell["ok"].startswith("/"))
        cases = [
            ("no_such_command", {}, "Command no_such_command not found"),
            ("pty_kill", {"id": -1}, "invalid args `id` for command `pty_kill`: invalid value: integer `-1`, expected u32"),
            ("plugin:window|close", {}, "Command plugin:window|close not allowed by ACL"),
            ("plugin:dialog|save", {}, "Command plugin:dialog|save not allowed by ACL"),
            ("plugin:fs|read_file", {"path": "/etc/passwd"}, "Command plugin:fs|read_file not allowed by ACL"),
            ("plugin:opener|open_url", {"url": "file:///etc/passwd"}, "Not allowed to open url file:///etc/passwd"),
            ("plugin:opener|open_url", {"url": "ftp://x", "with": "firefox"}, "Not allowed to open url ftp://x with firefox"),
        ]
        for cmd, args, err in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(w.invoke(cmd, args).get("err"), err)
        for cmd, args in [("plugin:window|set_theme", {"label": "main", "value": "dark"}),
                          ("plugin:window|set_theme", {"label": "main", "value": None}),
                          ("plugin:window|start_dragging", {"label": "main"})]:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(w.invoke(cmd, args).get("ok", "missing"), None)
        self.assertEqual(w.invoke("plugin:window|title").get("ok"), "Velto")

    def test_store_writes_its_file_in_the_data_folder(self):
        w = self.w
        name = "local-chat-00000000-0000-4000-8000-000000000001.json"
        rid = w.invoke("plugin:store|load", {"path": name, "options": {"defaults": {}}})["ok"]
        self.assertEqual(w.invoke("plugin:store|set", {"rid": rid, "key": "k", "value": {"a": [1, "é"]}})
                         .get("ok", "missing"), None)
        self.assertEqual(w.invoke("plugin:store|get", {"rid": rid, "key": "k"})["ok"], [{"a": [1, "é"]}, True])
        path = os.path.join(w.data_home, "dev.velto.desktop", name)
        # The auto-save runs 100 ms after the change; its write waits for the disk (fsync), which
        # on a busy machine can take seconds.
        deadline = deadline_in(30)
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.05)
        with open(path, encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"k": {"a": [1, "é"]}})
        home = w.invoke("plugin:path|resolve_directory", {"directory": "home"})["ok"]
        self.assertEqual(w.invoke("plugin:path|join", {"paths": [home, "x", "y.md"]})["ok"], home + "/x/y.md")

    def test_bad_messages_are_answered_or_dropped(self):
        w = self.w
        w.hook()
        got = w.async_script("""
            const done = arguments[arguments.length - 1];
            const h = window.webkit.messageHandlers.velto;
            h.postMessage('not json');
            h.postMessage(42);
            h.postMessage(JSON.stringify([1, 2]));
            h.postMessage(JSON.stringify({ cmd: 'default_shell' }));
            window.__t.calls.set(950000, (m) => done(m));
            h.postMessage(JSON.stringify({ id: 950000, args: {} }));""")
        self.assertEqual(got, {"id": 950000, "err": "invalid call: no command name"})
        # The bridge is still alive and answers in order.
        self.assertIn("ok", w.invoke("default_shell"))

    def test_channel_delivers_in_order_and_the_exit_event_arrives(self):
        w = self.w
        w.hook()
        w.script("window.__t.events = []; window.__t.chans[900001] = [];")
        started = w.invoke("pty_spawn", {
            "shell": "/bin/sh", "args": ["-c", "for i in 1 2 3 4 5; do printf 'line-%s\\n' $i; done; exit 3"],
            "cols": 80, "rows": 24, "onData": "__CHANNEL__:900001"})
        self.assertIn("ok", started, started)
        pty = started["ok"]
        exit_event = w.wait_for(
            "return window.__t.events.find(e => e.event === 'pty-exit' && e.payload.id === arguments[0]) || null",
            15.0, pty)
        self.assertIsNotNone(exit_event, "no pty-exit event")
        self.assertEqual(exit_event["payload"].get("code"), 3)
        # Each piece as the window sent it: raw bytes, or base64 without the page-bytes library.
        msgs = w.script("return window.__t.chans[900001].map(m => m.raw instanceof Uint8Array ? Array.from(m.raw) : m.bytes)")
        out = b"".join(bytes(m) if isinstance(m, list) else base64.b64decode(m) for m in msgs).decode()
        self.assertIn("line-1\r\nline-2\r\nline-3\r\nline-4\r\nline-5", out)
        # An event the page emits reaches every listener through the shell.
        w.invoke("plugin:event|emit", {"event": "window-test", "payload": {"n": 1}})
        ev = w.wait_for("return window.__t.events.find(e => e.event === 'window-test') || null")
        self.assertEqual(ev, {"event": "window-test", "payload": {"n": 1}})

    def test_reloaded_page_gets_nothing_meant_for_the_old_one(self):
        w = self.w
        started = w.invoke("pty_spawn", {
            "shell": "/bin/sh", "args": ["-c", "while :; do echo tick; sleep 0.02; done"],
            "cols": 80, "rows": 24, "onData": "__CHANNEL__:900007"})
        self.assertIn("ok", started, started)
        self.assertTrue(w.wait_for("return (window.__t.chans[900007] || []).length > 0"))
        w.cmd("POST", "/refresh", {})
        w.wait_for("return document.readyState === 'complete' && !!window.__veltoReceive")
        w.hook()
        time.sleep(0.5)
        self.assertEqual(w.script("return window.__t.chans[900007] || []"), [])
        self.assertEqual(w.invoke("pty_kill", {"id": started["ok"]}).get("ok", "missing"), None)
        self.assertEqual(w.cmd("GET", "/url"), "velto://localhost/")

    def test_links_never_take_the_view_off_the_app(self):
        w = self.w
        w.script("""
            for (const [id, href, target] of arguments[0]) {
              const a = document.createElement('a');
              a.id = id; a.href = href; a.textContent = id;
              if (target) a.target = target;
              a.style.cssText = 'position:fixed;left:300px;z-index:99999;display:block;padding:4px;background:#fff';
              a.style.top = (200 + 40 * document.querySelectorAll('a[id^=t-]').length) + 'px';
              document.body.appendChild(a);
            }""", [["t-blank", "https://example.com/blank", "_blank"],
                   ["t-away", "https://example.com/away", None],
                   ["t-file", "file:///etc/hostname", "_blank"]])
        for link in ("t-blank", "t-away", "t-file"):
            el = w.cmd("POST", "/element", {"using": "css selector", "value": "#" + link})
            w.cmd("POST", "/element/%s/click" % list(el.values())[0], {})
        time.sleep(0.5)
        self.assertEqual(w.cmd("GET", "/url"), "velto://localhost/")
        handles = w.cmd("GET", "/window/handles")
        self.assertEqual(len(handles), 1)
        with open(w.opener_log, encoding="utf-8") as f:
            opened = f.read().splitlines()
        self.assertEqual(opened, ["open_url https://example.com/blank"])

    def test_page_is_painted_without_gpu_threads(self):
        """Painted on the CPU: Mesa's software GL driver crashes now and then in WebKit's GPU painting threads."""
        tasks = "/proc/%d/task" % self.w.web_process()
        threads = set()
        for t in os.listdir(tasks):
            with open(os.path.join(tasks, t, "comm")) as f:
                threads.add(f.read().strip())
        self.assertIn("SkiaCPUWorker", threads)
        self.assertNotIn("SkiaGPUWorker", threads)

    def test_screenshots_of_the_window(self):
        """The whole screen with the window (kept as velto-window.png) and the page alone."""
        png = self.__class__.window_png
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        page = self.w.screenshot(os.path.join(self.out_dir, "velto-page.png"))
        width, height = int.from_bytes(page[16:20], "big"), int.from_bytes(page[20:24], "big")
        self.assertEqual(width, 1200)  # the configured width; the menu bar takes some of the height
        self.assertGreaterEqual(height, 700)


class EndedWebProcessTest(unittest.TestCase):
    """A page whose web process dies: velto says so on stderr, and a failing test's
    evidence tells which of the window's processes ended."""

    def test_a_killed_web_process_is_told_on_stderr_and_in_the_evidence(self):
        w = WindowSession(os.environ["VELTO_EXE"]).open()
        try:
            w.wait_for("return document.readyState === 'complete' && !!window.__veltoReceive")
            web = w.web_process()
            os.kill(web, signal.SIGKILL)

            def stderr():
                with open(w.driver_log.name, encoding="utf-8", errors="replace") as f:
                    return f.read()
            told = "velto: the page's web process ended: it crashed"
            self.assertTrue(wait_until(lambda: told in stderr(), 20), stderr())
            fate = w.fate()
            self.assertTrue(any(line.startswith("WebKitWebProces %d: ended" % web) for line in fate), fate)
            self.assertTrue(any(line.startswith("velto ") for line in fate), fate)
            self.assertIn("kernel lines since the session began:", fate)
        finally:
            w.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
