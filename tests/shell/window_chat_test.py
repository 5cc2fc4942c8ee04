"""One chat in the real velto window under Xvfb, driven by WebKitWebDriver:
from the click on a project to an answered permission card, with the claude
stand-in of tests/standins/chat on the login PATH.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession, picture_has_content  # noqa: E402

PROJECT_ID = "11111111-1111-4111-8111-111111111111"
STANDINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standins", "chat")


class WindowChatTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="velto-window-chat-home-")
        cls.folder = tempfile.mkdtemp(prefix="velto-window-chat-project-")
        os.makedirs(os.path.join(cls.folder, "src"))
        with open(os.path.join(cls.folder, "src", "app.ts"), "w") as f:
            f.write("export const answer = 41;\n")
        with open(os.path.join(cls.home, ".profile"), "w") as f:
            f.write('PATH="%s:$PATH"; export PATH\n' % os.path.abspath(STANDINS))
        cls.w = WindowSession(os.environ["VELTO_EXE"], env_extra={"HOME": cls.home, "SHELL": "/bin/sh"})
        cls.w.write_store({"projects": [{"id": PROJECT_ID, "name": "ventana", "path": cls.folder,
                                         "machineId": "local", "color": "#7fb069"}],
                           "settings": {"theme": "dark"}})
        cls.w.open()
        cls.w.wait_for("return document.readyState === 'complete' && !!document.querySelector('.project-row')", 30)
        cls.out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        os.makedirs(cls.out_dir, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.w.close()
        subprocess.run(["rm", "-rf", cls.folder, cls.home])

    def shot(self, name):
        path = os.path.join(self.out_dir, name)
        self.w.settle(1.0)
        self.w.root_shot(path)
        self.assertTrue(picture_has_content(path), path + " is one flat colour")
        return path

    def type_into(self, selector, text):
        el = self.w.cmd("POST", "/element", {"using": "css selector", "value": selector})
        self.w.cmd("POST", "/element/%s/value" % list(el.values())[0], {"text": text})

    def test_chat_from_project_click_to_answered_permission(self):
        w = self.w
        w.script("document.querySelector('.project-row').click()")
        self.assertTrue(w.wait_for("return !!document.querySelector('.chat-view .start-screen .composer-text')", 15))
        self.assertEqual(w.script("return document.querySelector('.start-title').textContent"), "¿Qué hacemos en ventana?")
        self.type_into(".chat-view .composer-text", "edit src/app.ts\ue007")
        self.assertTrue(w.wait_for("return !!document.querySelector('.item-permission.card .perm-allow')", 20),
                        "the permission card appears")
        self.assertIn("Claude quiere editar", w.script("return document.querySelector('.perm-title').textContent"))
        print("screenshot:", self.shot("velto-chat-permission.png"))
        w.script("document.querySelector('.perm-allow').click()")
        self.assertTrue(w.wait_for("return !!document.querySelector('.chat-view[data-status=idle] .item-result')", 20))
        self.assertIn("Permitido · editar", w.script("return document.querySelector('.item-permission.decided').textContent"))
        with open(os.path.join(self.home, "standin", "input.jsonl")) as f:
            answers = [json.loads(line) for line in f if '"control_response"' in line]
        self.assertEqual(answers[0]["response"]["response"]["behavior"], "allow")
        print("screenshot:", self.shot("velto-chat-answered.png"))

    def test_long_reply_then_a_card_in_sight_in_both_themes(self):
        w = self.w
        self.assertTrue(w.wait_for("return !!document.querySelector('.chat-view[data-status=idle] .composer-text')", 20))
        self.type_into(".chat-view .composer-text", "long edit src/app.ts\ue007")
        self.assertTrue(w.wait_for("return !!document.querySelector('.item-permission.card .perm-allow')", 20),
                        "the card after the long reply")
        below = "return document.querySelector('.item-permission.card .perm-allow').getBoundingClientRect().bottom" \
                " - document.querySelector('.transcript').getBoundingClientRect().bottom"
        # In sight to the pixel: the end of a long transcript may rest half a pixel off (seen at a load of 50).
        self.assertTrue(w.wait_for(below + " < 1", 20), "Permitir is above the composer: %s px below" % w.script(below))
        w.settle(0.5)
        self.assertLess(w.script(below), 1)
        print("screenshot:", self.shot("velto-chat-card-after-long-reply-dark.png"))
        w.choose_theme("Claro")
        self.assertTrue(w.wait_for("return document.querySelector('.app').dataset.theme === 'light'", 5))
        self.assertLess(w.script(below), 1)
        print("screenshot:", self.shot("velto-chat-card-after-long-reply-light.png"))
        # Accepting edits for the session: the mode button shows the mode claude now runs in.
        w.click("//button[normalize-space(.)='Aceptar ediciones en esta sesión']")
        self.assertTrue(w.wait_for("return document.querySelector('.composer-bar .bar-btn').textContent.trim()"
                                   " === 'Aceptar ediciones'", 10), w.script("return document.querySelector('.composer-bar .bar-btn').textContent"))
        self.assertTrue(w.wait_for("return !!document.querySelector('.chat-view[data-status=idle]')", 20))
        print("screenshot:", self.shot("velto-chat-accepted-edits-light.png"))

    def test_the_page_s_own_workers_run_and_no_other_script_does(self):
        # Long replies and notes are parsed by the page's workers: the policy lets the page's own files
        # run as workers, never a script the page makes itself.
        assets = os.path.join(os.environ["VELTO_ASSET_DIR"], "assets")
        worker = next(n for n in os.listdir(assets) if n.startswith("markdown.worker-") and n.endswith(".js"))
        out = self.w.async_script("""
            const done = arguments[arguments.length - 1];
            const out = {};
            try {
              new Worker(URL.createObjectURL(new Blob(["postMessage(1)"], { type: "text/javascript" })));
              out.blob = "started";
            } catch (e) {
              out.blob = e.name;
            }
            const w = new Worker(arguments[0], { type: "module" });
            w.onmessage = (e) => { out.answer = e.data; w.terminate(); done(out); };
            w.onerror = (e) => { out.error = String(e.message || e.type); done(out); };
            w.postMessage({ id: 7, text: "**negrita** <b>cruda</b>" });""", "/assets/" + worker)
        self.assertEqual(out.get("blob"), "SecurityError")
        self.assertNotIn("error", out)
        self.assertEqual(out["answer"]["id"], 7)
        tree = json.dumps(out["answer"]["tree"])
        self.assertIn('"tagName": "strong"', tree)
        self.assertNotIn('"tagName": "b"', tree)


if __name__ == "__main__":
    unittest.main(verbosity=2)
