"""A person at a chat's cards in the real velto window under Xvfb, with real X
clicks and keys: every step of a question card in sight (its second step
grows), a click on "Enviar" meeting "Enviar", and Enter allowing a command
card right after a message was sent with Enter. At 900x600 and at full size,
in both themes, with a scripted claude stand-in (tests/standins) on the login PATH.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT, VELTO_X_INPUT."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession, picture_has_content, wait_until  # noqa: E402

PROJECT_ID = "44444444-4444-4444-8444-444444444444"
STANDINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standins")
SIZES = [(900, 600), (1920, 1050)]
THEMES = ["dark", "light"]

QUESTIONS = [
    {"header": "Alcance", "question": "¿Qué parte reviso?", "options": [{"label": "La interfaz"}, {"label": "El núcleo"}],
     "multiSelect": False},
    {"header": "Formato", "question": "¿Cómo quieres el informe?", "multiSelect": True,
     "options": [{"label": l, "description": "Un informe en forma de " + l.lower()} for l in ["Lista", "Tabla", "Texto", "Diagrama"]]},
]


def script():
    """For each size: a turn with the two questions, then a turn with a command card."""
    steps = [{"send": {"type": "system", "subtype": "init", "session_id": "ses-cards", "cwd": "/p",
                       "model": "claude-sonnet-4-5", "permissionMode": "default"}}]
    for n in range(len(SIZES) * len(THEMES)):
        ask = {"questions": QUESTIONS}
        bash = {"command": "npm test", "description": "Run the tests"}
        for tid, name, inp in [("toolu_q%d" % n, "AskUserQuestion", ask), ("toolu_b%d" % n, "Bash", bash)]:
            steps += [
                {"wait": {"type": "user"}},
                {"send": {"type": "assistant", "message": {"content": [{"type": "text", "text": "Antes de seguir:"}]}}},
                {"send": {"type": "assistant", "message": {"content": [{"type": "tool_use", "id": tid, "name": name, "input": inp}]}}},
                {"send": {"type": "control_request", "request_id": "req-" + tid,
                          "request": {"subtype": "can_use_tool", "tool_use_id": tid, "tool_name": name, "input": inp}}},
                {"wait": {"type": "control_response"}},
                {"send": {"type": "user", "message": {"content": [{"type": "tool_result", "tool_use_id": tid, "content": "hecho", "is_error": False}]}}},
                {"send": {"type": "result", "subtype": "success", "is_error": False, "duration_ms": 5, "total_cost_usd": 0}},
            ]
    return steps


BELOW = ("const el = document.querySelector(arguments[0]);"
         "return el.getBoundingClientRect().bottom - document.querySelector('.transcript').getBoundingClientRect().bottom;")
IN_SIGHT = ("const el = document.querySelector(arguments[0]);"
            "return el.getBoundingClientRect().bottom <= document.querySelector('.transcript').getBoundingClientRect().bottom;")
AIM = ("const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();"
       "const x = r.left + r.width / 2, y = r.top + r.height / 2;"
       "const seen = (window.__aim = window.__aim || {}); const same = seen[arguments[0]] === x + ',' + y;"
       "seen[arguments[0]] = x + ',' + y; return same && el.contains(document.elementFromPoint(x, y));")
CENTRE = ("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
          "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
HIT = ("const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();"
       "return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));")


class WindowChatCardsTest(unittest.TestCase):
    def open_window(self, theme):
        home = tempfile.mkdtemp(prefix="velto-window-cards-home-")
        folder = tempfile.mkdtemp(prefix="velto-window-cards-project-")
        self.addCleanup(subprocess.run, ["rm", "-rf", home, folder])
        with open(os.path.join(home, ".profile"), "w") as f:
            f.write('PATH="%s:$PATH"; export PATH\n' % os.path.abspath(STANDINS))
        os.makedirs(os.path.join(home, "standin"))
        with open(os.path.join(home, "standin", "script.json"), "w") as f:
            json.dump(script(), f)
        w = WindowSession(os.environ["VELTO_EXE"], env_extra={"HOME": home, "SHELL": "/bin/sh"}, screen="1920x1080")
        w.write_store({"projects": [{"id": PROJECT_ID, "name": "tarjetas", "path": folder, "machineId": "local", "color": "#7fb069"}],
                       "settings": {"theme": theme},
                       "tabs": {"tabs": [{"key": "c1", "kind": "chat", "projectId": PROJECT_ID, "agent": "claude"}],
                                "layout": {"type": "group", "id": "g", "keys": ["c1"], "active": "c1"}, "activeGroupId": "g"}})
        w.open()
        self.addCleanup(w.close)
        self.assertTrue(w.wait_for("return !!document.querySelector('.chat-view[data-status=idle] .composer-text')", 30))
        self.input_log = os.path.join(home, "standin", "input.txt")
        return w

    def answers(self):
        with open(self.input_log) as f:
            return [json.loads(l) for l in f if '"control_response"' in l]

    def shot(self, w, name):
        path = os.path.join(os.environ.get("VELTO_ARTIFACT_DIR", "."), name)
        w.settle(0.8)
        w.root_shot(path)
        self.assertTrue(picture_has_content(path), path + " is one flat colour")
        print("screenshot:", path)

    def resize(self, w, width, height):
        w.cmd("POST", "/window/rect", {"x": 0, "y": 0, "width": width, "height": height})
        self.assertTrue(w.wait_for("return window.innerWidth === arguments[0]", 10, width), "the window took its size")
        rect = w.cmd("GET", "/window/rect")
        top = w.invoke("plugin:window|inner_size")["ok"]["height"] - w.script("return window.innerHeight")
        self.origin = (rect["x"], rect["y"] + top)

    def click(self, w, selector):
        # Aimed as a person aims: where it stands once the view stopped moving (the transcript may
        # still be following its end) and nothing lies over it.
        self.assertTrue(w.wait_for(AIM, 5, selector), selector + " keeps moving or is covered")
        x, y = w.script(CENTRE, selector)
        w.x_input("click", str(self.origin[0] + x), str(self.origin[1] + y))

    def send(self, w, text):
        """Types into the composer after a real click on it, and sends with a real Enter."""
        self.click(w, ".chat-view .composer-text")
        el = w.cmd("POST", "/element", {"using": "css selector", "value": ".chat-view .composer-text"})
        w.cmd("POST", "/element/%s/value" % list(el.values())[0], {"text": text})
        w.x_input("key", "return")

    def run_round(self, w, theme, width, height, round_no):
        self.resize(w, width, height)
        tag = "%s-%dx%d" % (theme, width, height)
        # A question card: its first step, then its second (taller) one, in sight.
        self.send(w, "revisa el proyecto")
        card = ".item-question.card"
        self.assertTrue(w.wait_for("return !!document.querySelector(arguments[0])", 20, card), "the question card")
        self.assertTrue(w.wait_for(IN_SIGHT, 10, card), "the first step in sight: %s px below" % w.script(BELOW, card))
        self.click(w, card + " .question-option")
        self.assertTrue(w.wait_for("return /2\\s*\\/\\s*2/.test(document.querySelector('.question-counter').textContent)", 5),
                        "the second step")
        self.assertTrue(w.wait_for(IN_SIGHT, 5, card), "the second step in sight: %s px below" % w.script(BELOW, card))
        w.settle(0.5)
        self.assertLessEqual(w.script(BELOW, card), 0, "the second step stays in sight")
        send = card + " .question-footer .btn-accent"
        self.assertTrue(w.script(HIT, send), "a click on Enviar meets Enviar")
        self.shot(w, "velto-question-second-step-%s.png" % tag)
        self.click(w, card + " .question-option")
        self.assertTrue(w.wait_for("return !document.querySelector(arguments[0]).disabled", 5, send))
        self.click(w, send)
        self.assertTrue(w.wait_for("return document.querySelectorAll('.item-question.decided').length === arguments[0]", 10, round_no + 1),
                        "the card answered")
        self.assertTrue(wait_until(lambda: len(self.answers()) == 2 * round_no + 1, 10), "the answer reached claude")
        answer = self.answers()[-1]["response"]["response"]
        self.assertEqual(answer["updatedInput"]["answers"], {"¿Qué parte reviso?": "La interfaz", "¿Cómo quieres el informe?": "Lista"})
        self.assertTrue(w.wait_for("return !!document.querySelector('.chat-view[data-status=idle]')", 10))

        # A command card right after a message sent with Enter: it takes the keyboard, Enter allows.
        self.send(w, "ejecuta los tests")
        allow = ".item-permission.card .perm-allow"
        self.assertTrue(w.wait_for("return !!document.querySelector(arguments[0])", 20, allow), "the command card")
        self.assertTrue(w.wait_for("return document.activeElement === document.querySelector(arguments[0])", 5, allow),
                        "Permitir has the keyboard, not %s" % w.script("return document.activeElement.className"))
        self.assertTrue(w.wait_for(IN_SIGHT, 5, allow), "Permitir in sight: %s px below" % w.script(BELOW, allow))
        self.shot(w, "velto-permission-takes-the-keyboard-%s.png" % tag)
        w.x_input("key", "return")
        self.assertTrue(w.wait_for("return document.querySelectorAll('.item-permission.decided').length === arguments[0]", 10, round_no + 1),
                        "Enter allowed")
        self.assertTrue(wait_until(lambda: len(self.answers()) == 2 * round_no + 2, 10), "the answer reached claude")
        self.assertEqual(self.answers()[-1]["response"]["response"]["behavior"], "allow")
        self.assertTrue(w.wait_for("return document.activeElement?.classList.contains('composer-text')", 5),
                        "the composer has the keyboard again")
        self.assertTrue(w.wait_for("return !!document.querySelector('.chat-view[data-status=idle]')", 10))

    def light_theme(self, w):
        """The light theme, picked in the settings as a person picks it."""
        w.click("//button[contains(., 'Ajustes') and contains(@class, 'sidebar-footer-btn')]")
        self.assertTrue(w.wait_for("return !!document.querySelector('.settings-dialog')", 5))
        w.click("//*[@role='radiogroup']//button[@role='radio'][normalize-space(.)='Claro']")
        self.assertTrue(w.wait_for("return document.querySelector('.app').dataset.theme === 'light'", 5))
        w.x_input("key", "escape")
        self.assertTrue(w.wait_for("return !document.querySelector('.settings-dialog')", 5), "the settings closed")

    def test_cards_in_both_themes_and_sizes(self):
        w = self.open_window("dark")
        rounds = [(theme, size) for theme in THEMES for size in SIZES]
        for n, (theme, (width, height)) in enumerate(rounds):
            if theme == "light" and rounds[n - 1][0] != "light":
                self.light_theme(w)
            with self.subTest(theme=theme, size=(width, height)):
                self.run_round(w, theme, width, height, n)


if __name__ == "__main__":
    unittest.main(verbosity=2)
