"""The settings dialog in the real velto window under Xvfb: the theme reaches
the GTK window and the open terminal, the font size steps, Escape closes, and
every section is pictured from the X screen in both themes.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession, picture_has_content, wait_until  # noqa: E402

PROJECT_ID = "11111111-1111-4111-8111-111111111111"
SECTIONS = [("Apariencia", "appearance"), ("Terminal", "terminal"), ("Agentes", "agents"),
            ("Modelos locales", "local"), ("Skills", "skills")]


class WindowSettingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velto-window-settings-")
        cls.w = WindowSession(os.environ["VELTO_EXE"])
        cls.app_data = cls.w.write_store({
            "projects": [{"id": PROJECT_ID, "name": "ajustes", "path": cls.folder, "machineId": "local",
                          "color": "#7fb069"}],
            "settings": {"theme": "dark", "fontSize": 13},
            "tabs": {"tabs": [{"key": "t1", "kind": "terminal", "projectId": PROJECT_ID}],
                     "layout": {"type": "group", "id": "g1", "keys": ["t1"], "active": "t1"},
                     "activeGroupId": "g1"},
        })
        cls.w.open()
        cls.w.wait_for("return !!document.querySelector('.terminal-host .xterm-rows')", 30)
        cls.out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        os.makedirs(cls.out_dir, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.w.close()
        subprocess.run(["rm", "-rf", cls.folder])

    # --- helpers -------------------------------------------------------
    def open_settings(self):
        self.w.click("//button[contains(., 'Ajustes') and contains(@class, 'sidebar-footer-btn')]")
        self.assertTrue(self.w.wait_for("return !!document.querySelector('[role=dialog][aria-label=Ajustes]')"))
        self.assertTrue(self.w.standing_still("[role=dialog]"))

    def section(self, label):
        self.w.click("//nav[@aria-label='Secciones']/button[normalize-space(.)='%s']" % label)
        self.assertTrue(self.w.wait_for(
            "return document.querySelector('.settings-section-title')?.textContent === arguments[0]", 5, label))

    def theme(self, label):
        self.w.click("//*[@role='radiogroup']//button[@role='radio'][normalize-space(.)='%s']" % label)

    def gtk_theme(self):
        return self.w.invoke("plugin:window|theme").get("ok")

    def page_theme(self):
        return self.w.script("return document.querySelector('.app').getAttribute('data-theme')")

    def terminal_look(self):
        return self.w.script("""
            const r = document.querySelector('.terminal-host .xterm-rows');
            return [getComputedStyle(r).color, getComputedStyle(r).fontSize];""")

    def stored_settings(self):
        with open(os.path.join(self.app_data, "velto.json"), encoding="utf-8") as f:
            return json.load(f).get("settings", {})

    def shot(self, name):
        path = os.path.join(self.out_dir, name)
        self.w.settle(1.0)  # the section painted, its entrance animations, then the frame on the X screen
        self.w.root_shot(path)
        self.assertTrue(picture_has_content(path), path + " is one flat colour")
        return path

    # --- tests ---------------------------------------------------------
    def test_1_theme_reaches_the_window_and_the_terminal(self):
        self.open_settings()
        # The terminal's text takes the foreground of the theme's palette.
        for label, gtk, page, foreground in [("Claro", "light", "light", "rgb(56, 58, 66)"),
                                              ("Oscuro", "dark", "dark", "rgb(215, 218, 224)")]:
            with self.subTest(theme=label):
                self.theme(label)
                self.assertTrue(wait_until(lambda: self.gtk_theme() == gtk), "GTK window: %s" % self.gtk_theme())
                self.assertEqual(self.page_theme(), page)
                self.assertTrue(wait_until(lambda: self.terminal_look()[0] == foreground), self.terminal_look())
        # "Sistema" hands the window back to the system; the page follows what the system then says.
        self.theme("Sistema")
        self.assertTrue(wait_until(lambda: self.stored_settings().get("theme") == "system"))
        self.assertTrue(wait_until(lambda: self.page_theme() == self.gtk_theme()),
                        "page %s, window %s" % (self.page_theme(), self.gtk_theme()))
        hint = self.w.script("return document.querySelector('.settings-hint').textContent")
        self.assertEqual(hint, "Sigue la apariencia del sistema; ahora mismo, %s."
                         % ("oscura" if self.page_theme() == "dark" else "clara"))

    def step(self, label, size):
        """One click on the stepper's button `label` at the X screen, as a person's; the dialog shows
        `size`, and the open terminal takes it."""
        self.assertTrue(self.w.standing_still("[role=dialog]"))
        x, y = self.w.screen_point("button[aria-label='%s']" % label)
        self.w.x_input("click", str(x), str(y))
        shown = lambda: self.w.script("return document.querySelector('.settings-stepper-value').textContent")
        self.assertTrue(wait_until(lambda: shown() == "%d px" % size), "the dialog shows %s" % shown())
        self.assertTrue(wait_until(lambda: self.terminal_look()[1] == "%dpx" % size), self.terminal_look())

    def test_2_font_size_steps_and_the_terminal_follows(self):
        self.open_settings() if not self.w.script("return !!document.querySelector('[role=dialog]')") else None
        self.section("Terminal")
        # Each step is waited for before the next click.
        self.step("Más grande", 14)
        self.step("Más grande", 15)
        self.step("Más pequeña", 14)
        self.assertTrue(wait_until(lambda: self.stored_settings().get("fontSize") == 14))

    def test_3_every_section_in_both_themes_and_escape_closes(self):
        if not self.w.script("return !!document.querySelector('[role=dialog]')"):
            self.open_settings()
        for theme_label, theme in [("Oscuro", "dark"), ("Claro", "light")]:
            self.section("Apariencia")
            self.theme(theme_label)
            self.assertTrue(wait_until(lambda: self.page_theme() == theme))
            for label, name in SECTIONS:
                self.section(label)
                print("screenshot:", self.shot("velto-settings-%s-%s.png" % (name, theme)))
        # A real Escape key press closes the dialog; reopened, it starts on the first section.
        self.w.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": [
            {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})
        self.assertTrue(self.w.wait_for("return !document.querySelector('[role=dialog]')", 5))
        self.open_settings()
        self.assertEqual(self.w.script("return document.querySelector('.settings-section-title').textContent"),
                         "Apariencia")


if __name__ == "__main__":
    unittest.main(verbosity=2)
