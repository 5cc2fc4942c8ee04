"""A text field's caret in the real velto window under Xvfb blinks after a key
for the desktop's gtk-cursor-blink-timeout (four seconds here, from the
session's own GTK settings), then stays lit and still, and blinks again at the
next key; a field the page gives the focus meanwhile, with no key or click,
has a lit, still caret too. Read from the X screen.

Environment (set by CTest): VELTO_EXE, VELTO_X_INPUT."""

import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "web"))
from window_driver import WindowSession  # noqa: E402
from xscreen import Screen  # noqa: E402

FIELD = "input[aria-label='Buscar en el cerebro']"
EDITOR = "textarea[aria-label='Contenido de la nota']"


class WindowCaretTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velto-window-caret-")
        vault = os.path.join(cls.folder, "vault")
        os.makedirs(os.path.join(vault, "Global"))
        with open(os.path.join(vault, "Global", "Idea.md"), "w", encoding="utf-8") as f:
            f.write("# Idea\n")
        cls.w = WindowSession(os.environ["VELTO_EXE"])
        gtk = os.path.join(cls.w.tmp, "sealed", "config", "gtk-3.0")
        os.makedirs(gtk)
        with open(os.path.join(gtk, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-cursor-blink=true\ngtk-cursor-blink-time=800\ngtk-cursor-blink-timeout=4\n")
        cls.w.write_store({"settings": {"theme": "dark", "brain": {"vault": vault}},
                           "tabs": {"tabs": [{"key": "b1", "kind": "brain", "projectId": ""}],
                                    "layout": {"type": "group", "id": "g1", "keys": ["b1"], "active": "b1"},
                                    "activeGroupId": "g1"}})
        cls.w.open()
        cls.screen = Screen(cls.w.display)

    @classmethod
    def tearDownClass(cls):
        cls.screen.close()
        cls.w.close()
        shutil.rmtree(cls.folder, True)

    def box(self, field=FIELD):
        r = self.w.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                          "return [r.left, r.top, r.width, r.height];", field)
        top = self.w.page_top()
        return int(r[0]), int(r[1]) + top, int(r[2]), int(r[3])

    def pictures(self, seconds):
        """The distinct pictures of the field over `seconds`."""
        seen = []
        end = time.time() + seconds
        while time.time() < end:
            p = self.screen.grab(self.box_at)
            if p not in seen:
                seen.append(p)
            time.sleep(0.05)
        return seen

    def type_key(self, key):
        """Presses `key` at the X server until the field shows it (a key pressed while the window
        is still taking the click can go astray on a loaded machine)."""
        for _ in range(5):
            self.w.x_input("key", key)
            if self.w.wait_for("const f = document.querySelector(arguments[0]);"
                               "return document.activeElement === f && f.value.endsWith(arguments[1])", 3, FIELD, key):
                return
            self.w.script("document.querySelector(arguments[0]).focus()", FIELD)
        self.fail("the key %s did not reach the field: %r" % (key, self.w.script("return document.activeElement.outerHTML.slice(0, 120)")))

    def test_caret_blinks_for_the_timeout_then_stays_lit_until_the_next_key(self):
        w = self.w
        self.assertTrue(w.wait_for("return !!document.querySelector(arguments[0])", 30, FIELD))
        x, y = w.screen_point(FIELD)
        w.x_input("click", str(x), str(y))
        self.type_key("a")
        w.settle(0.3)
        self.box_at = self.box()
        blinking = self.pictures(1.5)
        self.assertGreaterEqual(len(blinking), 2, "the caret did not blink after a key")
        # Four seconds after the key, and a blink's period for the last change to reach the screen.
        time.sleep(4.5)
        still = self.pictures(2.0)
        self.assertEqual(len(still), 1, "the caret still blinks after the timeout (%d pictures)" % len(still))
        # The blink's two pictures differ only where the caret is: lit there, it is the brighter one
        # on this dark theme. The caret stays in that one.
        self.assertEqual(len(blinking), 2, "more than the caret changed while it blinked")
        lit = max(blinking, key=lambda p: sum(a for a, b in zip(p, blinking[0] if p is blinking[1] else blinking[1]) if a != b))
        self.assertTrue(still[0] == lit, "the caret stopped unlit")
        # The page moves the focus to another field, with no key or click: its caret neither blinks nor
        # flickers. (The field's box is read once it has come to rest.)
        w.script("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Nueva nota').click()")
        self.assertTrue(w.wait_for("return !!document.querySelector(arguments[0])", 10, EDITOR))
        w.script("document.querySelector(arguments[0]).focus()", EDITOR)
        self.assertTrue(w.wait_for("return document.activeElement === document.querySelector(arguments[0])", 5, EDITOR))
        w.settle(1.0)
        self.box_at = self.box(EDITOR)
        moved = self.pictures(2.0)
        self.assertEqual(len(moved), 1, "a caret the page focused blinks (%d pictures)" % len(moved))
        w.script("document.querySelector(arguments[0]).focus()", FIELD)
        self.box_at = self.box()
        self.type_key("b")
        self.assertGreaterEqual(len(self.pictures(1.5)), 2, "the caret did not blink again after a key")


if __name__ == "__main__":
    unittest.main()
