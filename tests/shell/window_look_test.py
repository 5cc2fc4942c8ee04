"""The look in the real velto window under Xvfb: the frame with a terminal and
the brain's graph side by side, and the settings dialog, pictured from the X
screen in both themes; a theme change recolours the page (the still graph
included) at once, and keyboard focus shows the accent ring in WebKit.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession  # noqa: E402
from window_brain_test import png_colours  # noqa: E402

PROJECT_ID = "11111111-1111-4111-8111-111111111111"
TAB, ESCAPE = "\ue004", "\ue00c"


class WindowLookTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velto-window-look-")
        vault = os.path.join(cls.folder, "vault")
        os.makedirs(os.path.join(vault, "Global"))
        for i in range(14):
            with open(os.path.join(vault, "Global", "Idea %d.md" % i), "w", encoding="utf-8") as f:
                f.write("# Idea %d\nVer [[Idea %d]] y [[Idea %d]].\n" % (i, (i + 1) % 14, (i * 5 + 3) % 14))
        cls.w = WindowSession(os.environ["VELTO_EXE"])
        cls.w.write_store({
            "projects": [{"id": PROJECT_ID, "name": "aspecto", "path": cls.folder, "machineId": "local",
                          "color": "#c96bb0"}],
            "settings": {"theme": "dark", "brain": {"vault": vault}},
            "tabs": {"tabs": [{"key": "t1", "kind": "terminal", "projectId": PROJECT_ID},
                              {"key": "b1", "kind": "brain", "projectId": ""}],
                     "layout": {"type": "split", "id": "s", "dir": "row", "sizes": [0.45, 0.55], "children": [
                         {"type": "group", "id": "g1", "keys": ["t1"], "active": "t1"},
                         {"type": "group", "id": "g2", "keys": ["b1"], "active": "b1"}]},
                     "activeGroupId": "g1"},
        })
        cls.w.open()
        cls.w.wait_for("return !!document.querySelector('.terminal-host .xterm-rows')"
                       " && document.querySelectorAll('.note-row').length >= 10", 30)
        cls.out = os.path.join(os.environ.get("VELTO_ARTIFACT_DIR", "."), "look")
        os.makedirs(cls.out, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.w.close()
        shutil.rmtree(cls.folder, True)

    def key(self, value):
        self.w.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": [
            {"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}]})

    def shot(self, name):
        self.w.settle()  # entrance animations, then the frame reaches the X screen
        path = self.w.root_shot(os.path.join(self.out, name + ".png"))
        self.assertGreater(png_colours(path), 12, path + " has no content")
        print("screenshot:", path)

    def colours(self):
        """The painted backgrounds of the frame's and the panels' main areas."""
        return self.w.script("""
            const bg = (s) => getComputedStyle(document.querySelector(s)).backgroundColor;
            return {theme: document.querySelector('.app').dataset.theme, sidebar: bg('.sidebar'),
                    tabs: bg('.tabs'), brain: bg('.brain-view'), side: bg('.brain-side'),
                    scheme: getComputedStyle(document.querySelector('.app')).colorScheme};""")

    def theme(self, label, name):
        self.w.click("//*[@role='radiogroup']//button[@role='radio'][normalize-space(.)='%s']" % label)
        self.assertTrue(self.w.wait_for("return document.querySelector('.app').dataset.theme === arguments[0]",
                                        5, name))

    def test_1_both_themes_pictured_and_recoloured_at_once(self):
        self.w.click("//button[normalize-space(.)='Grafo']")
        self.assertTrue(self.w.wait_for("return !!window.__veltoGraph && !window.__veltoGraph.running", 120),
                        "the graph did not settle (one step per frame: a loaded machine draws fewer frames)")
        seen = {}
        for label, name in [("Oscuro", "dark"), ("Claro", "light")]:
            self.w.click("//button[contains(., 'Ajustes') and contains(@class, 'sidebar-footer-btn')]")
            self.assertTrue(self.w.wait_for("return !!document.querySelector('.settings-dialog')", 5))
            self.theme(label, name)
            self.shot("settings-" + name)
            self.key(ESCAPE)
            self.assertTrue(self.w.wait_for("return !document.querySelector('.settings-dialog')", 5))
            seen[name] = self.colours()
            self.assertEqual(seen[name]["scheme"], name)
            self.shot("frame-terminal-graph-" + name)
        for area in ("sidebar", "tabs", "brain", "side"):
            self.assertNotEqual(seen["dark"][area], seen["light"][area], area)
        # Back to the dark list for the next test.
        self.w.click("//button[normalize-space(.)='Notas']")

    def test_2_keyboard_focus_shows_the_accent_ring(self):
        # A click on the sidebar's header takes focus away from the terminal (which keeps Tab for the
        # shell); Tab then walks the frame's buttons.
        self.w.click("//*[contains(@class,'pane-header')][contains(., 'Proyectos')]")
        ring = None
        for _ in range(10):
            self.key(TAB)
            seen = self.w.script("""
                const el = document.activeElement, s = getComputedStyle(el);
                return {tag: el.tagName, style: s.outlineStyle, width: s.outlineWidth,
                        label: el.getAttribute('aria-label') || el.title || el.textContent};""")
            if seen["tag"] == "BUTTON":
                ring = seen
                break
        self.assertIsNotNone(ring, "Tab reached no button")
        self.assertEqual((ring["style"], ring["width"]), ("solid", "2px"), ring)
        self.shot("focus-ring-light")


if __name__ == "__main__":
    unittest.main(verbosity=2)
