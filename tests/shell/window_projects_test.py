"""Projects in the real velto window under Xvfb, with real input: a folder
chosen in the system's folder chooser ("Añadir proyecto" of this computer)
leaves the keyboard on the new project's row, where Enter opens a chat.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT, VELTO_X_INPUT."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import SLOW, WindowSession, picture_has_content, read_text  # noqa: E402

ROW_OF = "return [...document.querySelectorAll('.project-row')].some((r) => r.title === arguments[0])"
CENTRE = ("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
          "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")


class WindowProjectsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velto-window-projects-")
        cls.out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        os.makedirs(cls.out_dir, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.folder])

    def x_input(self, w, *args):
        subprocess.run([os.environ["VELTO_X_INPUT"], *args], env=dict(os.environ, DISPLAY=w.display), check=True,
                       timeout=30)

    def test_the_folder_chooser_leaves_the_keyboard_on_the_new_project(self):
        chosen = os.path.join(self.folder, "nuevo")
        os.makedirs(chosen)
        w = WindowSession(os.environ["VELTO_EXE"])
        w.write_store({"projects": [{"id": "11111111-1111-4111-8111-111111111111", "name": "marco", "path": self.folder,
                                     "machineId": "local", "color": "#7fb069"}], "settings": {"theme": "dark"}})
        w.open()
        self.addCleanup(w.close)
        self.assertTrue(w.wait_for("return !!document.querySelector('.machine[data-machine-id=local] .machine-header')", 30))
        # The path goes into the chooser through the clipboard: typed key by key, its location field's completion races the keys.
        self.assertEqual(w.async_script("navigator.clipboard.writeText(arguments[0]).then(() => arguments[1](true),"
                                        " (e) => arguments[1](String(e)))", chosen), True)
        top = w.invoke("plugin:window|inner_size")["ok"]["height"] - w.script("return window.innerHeight")
        header = w.script(CENTRE, ".machine[data-machine-id=local] .machine-header")
        self.x_input(w, "move", str(header[0]), str(header[1] + top))
        plus = w.script(CENTRE, '.machine[data-machine-id=local] [title="Añadir proyecto"]')
        self.x_input(w, "click", str(plus[0]), str(plus[1] + top))
        # The chooser is a GTK window of its own: the page loses the keyboard when it is up.
        self.assertTrue(w.wait_for("return !document.hasFocus()", 20), "the folder chooser did not come")
        time.sleep(0.5 * SLOW)
        self.x_input(w, "key", "slash")  # opens its location field
        time.sleep(0.3 * SLOW)
        self.x_input(w, "key", "ctrl+a")
        self.x_input(w, "key", "ctrl+v")
        time.sleep(0.5 * SLOW)
        self.x_input(w, "key", "return")  # takes the folder, or goes into it
        if not w.wait_for(ROW_OF, 2, chosen):
            self.x_input(w, "key", "return")  # "Abrir" on the folder gone into
        self.assertTrue(w.wait_for(ROW_OF, 10, chosen), "the project was not added")

        focused = ("const a = document.activeElement;"
                   "return [document.hasFocus(), a && a.classList.contains('project-row') ? a.title : a && a.outerHTML.slice(0, 80)];")
        self.assertTrue(w.wait_for("return document.activeElement?.title === arguments[0]", 5, chosen), w.script(focused))
        self.assertEqual(w.script(focused), [True, chosen])
        path = os.path.join(self.out_dir, "velto-new-project-focus.png")
        w.settle(0.8)
        w.root_shot(path)
        self.assertTrue(picture_has_content(path), path + " is one flat colour")
        print("screenshot:", path)
        # The keyboard is really there: Enter at the X server opens a chat in the new project.
        self.x_input(w, "key", "return")
        self.assertTrue(w.wait_for("return document.querySelectorAll('.tab[data-kind=chat]').length === 1", 10))

    def test_removing_a_project_asks_natively_naming_its_conversations(self):
        w = WindowSession(os.environ["VELTO_EXE"])
        pid = "22222222-2222-4222-8222-222222222222"
        chats = [{"sessionId": "conv-%d" % i, "projectId": pid, "title": "charla %d" % i, "updatedAt": 1, "agent": "claude"}
                 for i in range(3)]
        w.write_store({"projects": [{"id": pid, "name": "quitable", "path": self.folder, "machineId": "local",
                                     "color": "#e06c75"}], "chats": chats, "settings": {"theme": "light"}})
        w.open()
        self.addCleanup(w.close)
        row = '.project-row[data-project-id="%s"]' % pid
        self.assertTrue(w.wait_for("return !!document.querySelector(arguments[0])", 30, row))
        questions = lambda: [l for l in (read_text(w.opener_log) or "").splitlines() if l.startswith("message ")]
        top = w.page_top()
        asked = 0
        for theme, key in (("Claro", "Escape"), ("Oscuro", "Return")):
            w.choose_theme(theme)
            header = w.script(CENTRE, row)
            self.x_input(w, "move", str(header[0]), str(header[1] + top))
            self.assertTrue(w.wait_for("return getComputedStyle(document.querySelector(arguments[0])).visibility === 'visible'", 5,
                                       row + " .remove"))
            remove = w.script(CENTRE, row + " .remove")
            self.x_input(w, "click", str(remove[0]), str(remove[1] + top))
            # The question is a GTK window of its own over the page.
            deadline = time.time() + 20 * SLOW
            while len(questions()) < asked + 1 and time.time() < deadline:
                time.sleep(0.1)
            said = questions()
            self.assertEqual(len(said), asked + 1, "no question came")
            asked += 1
            self.assertEqual(said[-1], "message ¿Quitar «quitable» de los proyectos? Se borran también sus 3 "
                             "conversaciones guardadas, y no se puede deshacer. La carpeta no se toca.")
            w.picture("velto-remove-project-question-%s.png" % ("light" if theme == "Claro" else "dark"))
            # The keys go to the window under the pointer (no window manager here): the question's, at the middle.
            self.x_input(w, "move", "720", "450")
            self.x_input(w, "key", key.lower())
            if key == "Escape":
                # Cancelled: everything stays.
                time.sleep(1.0 * SLOW)
                self.assertTrue(w.script("return !!document.querySelector(arguments[0])", row))
        self.assertTrue(w.wait_for("return !document.querySelector(arguments[0])", 10, row), "the project stayed")
        store = os.path.join(w.data_home, "dev.velto.desktop", "velto.json")

        def stored_chats():
            try:
                with open(store) as f:
                    return json.load(f).get("chats")
            except (OSError, ValueError):
                return None

        deadline = time.time() + 10 * SLOW
        while stored_chats() != [] and time.time() < deadline:
            time.sleep(0.1)
        self.assertEqual(stored_chats(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
