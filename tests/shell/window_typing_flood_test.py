"""Typing into one terminal while another floods, in the real velto window
under Xvfb, driven by WebKitWebDriver.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession  # noqa: E402

PROJECT_ID = "11111111-1111-4111-8111-111111111111"


class WindowTypingFloodTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velto-window-project-")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.folder])

    def test_typing_beside_a_flood_holds_it_and_lets_it_go_after(self):
        # Two terminals side by side in a window of their own: a flood on the left, typing on the right.
        w = WindowSession(os.environ["VELTO_EXE"])
        keys = ("t1", "t2")
        w.write_store({"projects": [{"id": PROJECT_ID, "name": "ventana", "path": self.folder,
                                     "machineId": "local", "color": "#7fb069"}],
                       "settings": {"theme": "dark", "shell": "/bin/sh"},
                       "tabs": {"tabs": [{"key": k, "kind": "terminal", "projectId": PROJECT_ID} for k in keys],
                                "layout": {"type": "split", "id": "s", "dir": "row", "sizes": [0.5, 0.5], "children": [
                                    {"type": "group", "id": "g1", "keys": ["t1"], "active": "t1"},
                                    {"type": "group", "id": "g2", "keys": ["t2"], "active": "t2"}]},
                                "activeGroupId": "g2"}})
        try:
            w.open()
            rows = "[data-terminal-key='%s'] .xterm-rows"
            for k in keys:
                self.assertTrue(w.wait_for("return !!document.querySelector(arguments[0])", 30, rows % k))
            w.script("window.__f = {bytes: {}}; const orig = window.__veltoReceive; window.__veltoReceive = (m) => {"
                     "  const n = m && m.raw instanceof Uint8Array ? m.raw.byteLength : m && typeof m.bytes === 'string' ? m.bytes.length * 3 / 4 : 0;"
                     "  if (n) window.__f.bytes[m.channel] = (window.__f.bytes[m.channel] || 0) + n;"
                     "  orig(m); };")

            def send(key, text):
                el = w.cmd("POST", "/element", {"using": "css selector",
                                                "value": "[data-terminal-key='%s'] .xterm-helper-textarea" % key})
                w.cmd("POST", "/element/%s/value" % list(el.values())[0], {"text": text})

            send("t2", "echo ready-$((1+1))\ue007")
            self.assertTrue(w.wait_for("return document.querySelector(arguments[0]).innerText.includes('ready-2')", 15, rows % "t2"))
            send("t1", "yes velto-flood\ue007")
            self.assertTrue(w.wait_for("return Math.max(0, ...Object.values(window.__f.bytes)) > 4e6", 60))
            flood = w.script("return Object.entries(window.__f.bytes).sort((a, b) => b[1] - a[1])[0][0]")
            held = "return window.__veltoBacklog().split(',').includes(arguments[0])"
            seen_held = False
            for _ in range(20):
                send("t2", "x")
                time.sleep(0.05)
                seen_held = seen_held or w.script(held, flood)
            self.assertTrue(w.wait_for("return document.querySelector(arguments[0]).innerText.includes('x'.repeat(20))", 15, rows % "t2"))
            self.assertTrue(seen_held, "the flood is held while a person types beside it")
            # A second after the last key the flood flows again.
            carried = w.script("return window.__f.bytes[arguments[0]]", flood)
            self.assertTrue(w.wait_for("return window.__f.bytes[arguments[0]] > arguments[1] + 4e6", 30, flood, carried),
                            "the flood goes on after the typing")
            send("t1", "\ue009c\ue000")
            send("t1", "echo after-$((40+2))\ue007")
            self.assertTrue(w.wait_for("return document.querySelector(arguments[0]).innerText.includes('after-42')", 30, rows % "t1"))
        finally:
            w.close()



if __name__ == "__main__":
    unittest.main(verbosity=2)
