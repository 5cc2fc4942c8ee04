"""A local-model chat in the real velto window under Xvfb: the built-in agent
reads a file, asks before writing one ("Permitir" pressed in the window) and
answers, against the Ollama stand-in; the X screen is kept as a picture.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_driver import SLOW, WindowSession, deadline_in  # noqa: E402

STANDIN = os.path.join(HERE, "..", "standins", "ollama", "ollama_standin.py")
MODEL = "qwen3-coder"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def png_has_content(data):
    """True when the picture's pixel rows are not all one colour."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        n = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + n]
        at += 12 + n
    raw = zlib.decompress(idat)
    return len(set(raw[::97])) > 8


class LocalAgentWindowTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="velto-local-window-")
        self.project = os.path.join(self.tmp, "proj")
        os.makedirs(self.project)
        with open(os.path.join(self.project, "lines.txt"), "w") as f:
            f.write("".join("line %d\n" % i for i in range(1, 31)))
        replies = [
            {"tool_calls": [{"function": {"name": "read_file", "arguments": {"path": "lines.txt", "limit": 3}}}]},
            {"content": "Voy a guardar un resumen.",
             "tool_calls": [{"function": {"name": "write_file", "arguments": {"path": "RESUMEN.md", "content": "# Resumen\n\n30 líneas.\n"}}}]},
            {"content": "Listo: leí **lines.txt** (30 líneas) y escribí `RESUMEN.md`.", "split": 4},
        ]
        config = {"replies": replies, "models": [{"name": MODEL, "size": 18000000000}],
                  "show": {MODEL: {"capabilities": ["completion", "tools"], "model_info": {"q.context_length": 32768}}}}
        self.log = os.path.join(self.tmp, "ollama.log")
        self.standin = subprocess.Popen([sys.executable, STANDIN, json.dumps(config), self.log],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        port = int(self.standin.stdout.readline().split()[1])
        self.w = WindowSession(os.environ["VELTO_EXE"])
        pid = "0b0c9d4e-0000-4000-8000-000000000001"
        self.w.write_store({
            "machines": [],
            "projects": [{"id": pid, "name": "proj", "path": self.project, "machineId": "local", "color": "#5c7cfa"}],
            "settings": {"theme": "dark", "ollama": {"url": "http://127.0.0.1:%d" % port, "model": MODEL}},
            "chats": [],
            "tabs": {"tabs": [{"key": "c1", "kind": "chat", "projectId": pid, "agent": "local"}],
                     "layout": {"type": "group", "id": "g1", "keys": ["c1"], "active": "c1"}, "activeGroupId": "g1"},
        })
        self.w.open()

    def tearDown(self):
        self.w.close()
        self.standin.stdin.close()
        self.standin.wait(10)
        self.standin.stdout.close()
        subprocess.run(["rm", "-rf", self.tmp], check=False)

    def find(self, css, timeout=20):
        deadline = deadline_in(timeout)
        while True:
            try:
                return self.w.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]
            except RuntimeError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)

    def body_text(self):
        return self.w.script("return document.body.innerText")

    def test_a_turn_with_a_read_and_an_allowed_write(self):
        w = self.w
        w.wait_for("return document.readyState === 'complete' && !!window.__veltoReceive")
        box = self.find("textarea[aria-label='Mensaje']")
        w.cmd("POST", "/element/%s/value" % box, {"text": "Resume lines.txt\ue007"})
        allow = self.find(".perm-allow")
        self.assertFalse(os.path.exists(os.path.join(self.project, "RESUMEN.md")))
        w.click_id(allow)
        self.assertTrue(w.wait_for("return document.body.innerText.includes('RESUMEN.md') && "
                                   "document.body.innerText.includes('Listo: leí')", 20), self.body_text())
        with open(os.path.join(self.project, "RESUMEN.md"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "# Resumen\n\n30 líneas.\n")
        with open(self.log, encoding="utf-8") as f:
            chats = [json.loads(json.loads(l)["body"]) for l in f if json.loads(l)["path"] == "/api/chat"]
        self.assertEqual(len(chats), 3)
        self.assertEqual([m["content"] for m in chats[1]["messages"] if m["role"] == "tool"],
                         ["     1\tline 1\n     2\tline 2\n     3\tline 3\n… (30 líneas en total)\n"])
        self.assertEqual(chats[2]["messages"][-1]["content"], "Wrote RESUMEN.md (4 lines).")

        out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        os.makedirs(out_dir, exist_ok=True)
        shot = os.path.join(out_dir, "velto-local-agent.png")
        time.sleep(1.0 * SLOW)
        w.root_shot(shot)
        with open(shot, "rb") as f:
            self.assertTrue(png_has_content(f.read()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
