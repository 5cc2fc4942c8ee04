"""The frame in the real velto window under Xvfb, with real input: an open
dialog keeps the workspace's shortcuts and the keyboard from the terminal
behind it and gives the focus back when it closes; a tab closed just before
quitting (Ctrl+Shift+Q or the window's close button) stays closed and the
window ends; the About panel shows the app's icon; and pictures of narrow
groups in both themes.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT, VELTO_X_INPUT."""

import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import SLOW, WindowSession, picture_has_content, png_parts, wait_until  # noqa: E402

PROJECT_ID = "11111111-1111-4111-8111-111111111111"
CTRL, SHIFT, ESCAPE, ENTER = "\ue009", "\ue008", "\ue00c", "\ue007"
IN_DIALOG = "return !!document.activeElement?.closest('.dialog-backdrop')"
IN_TERMINAL = "return !!document.activeElement?.classList.contains('xterm-helper-textarea')"
TAB_COUNT = "return document.querySelectorAll('.tab').length"


def store(folder, tabs, layout, theme="dark"):
    return {
        "projects": [{"id": PROJECT_ID, "name": "marco", "path": folder, "machineId": "local", "color": "#7fb069"}],
        "settings": {"theme": theme},
        "tabs": {"tabs": tabs, "layout": layout, "activeGroupId": layout["id"] if layout["type"] == "group"
                 else layout["children"][0]["id"]},
    }


def terminal(key):
    return {"key": key, "kind": "terminal", "projectId": PROJECT_ID}


def png_pixels(path):
    """(width, height, rows of bytes, bytes per pixel) of an 8-bit RGB or RGBA PNG."""
    header, raw = png_parts(path)
    width, height, _, colour = struct.unpack(">IIBB", header[:10])
    bpp = 4 if colour == 6 else 3
    stride, rows, prev = width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows, bpp


def brightness(path, x, y, half=3):
    """The mean of R, G and B (0 to 255) over the square of side 2*half around (x, y)."""
    _, _, rows, bpp = png_pixels(path)
    values = [rows[j][i * bpp + k] for j in range(y - half, y + half) for i in range(x - half, x + half) for k in range(3)]
    return sum(values) / len(values)


class WindowLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velto-window-layout-")
        cls.out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        os.makedirs(cls.out_dir, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.folder])

    # --- helpers -------------------------------------------------------
    def open_window(self, value):
        w = WindowSession(os.environ["VELTO_EXE"])
        self.app_data = w.write_store(value)
        w.open()
        self.addCleanup(w.close)
        return w

    def keys(self, w, *chords):
        """Each chord (a list of keys) pressed in order and released in reverse, through WebDriver."""
        actions = []
        for chord in chords:
            actions += [{"type": "keyDown", "value": k} for k in chord]
            actions += [{"type": "keyUp", "value": k} for k in reversed(chord)]
        w.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": actions}]})

    def terminal_text(self, w):
        return w.script("const r = document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows');"
                        "return r ? r.innerText : '';")

    def shot(self, w, name):
        path = os.path.join(self.out_dir, name)
        w.settle(0.8)
        w.root_shot(path)
        self.assertTrue(picture_has_content(path), path + " is one flat colour")
        print("screenshot:", path)
        return path

    def stored_tabs(self):
        with open(os.path.join(self.app_data, "velto.json"), encoding="utf-8") as f:
            return [t["key"] for t in json.load(f)["tabs"]["tabs"]]

    # --- tests ---------------------------------------------------------
    def test_1_an_open_dialog_keeps_the_workspace_keys_and_gives_the_focus_back(self):
        w = self.open_window(store(self.folder, [terminal("t1")], {"type": "group", "id": "g1", "keys": ["t1"],
                                                                   "active": "t1"}))
        self.assertTrue(w.wait_for("return !!document.querySelector('.terminal-host .xterm-rows')", 30))
        self.assertTrue(w.wait_for(IN_TERMINAL, 10), "the terminal has the focus at start")
        w.click("//button[contains(., 'Ajustes') and contains(@class, 'sidebar-footer-btn')]")
        self.assertTrue(w.wait_for("return !!document.querySelector('[role=dialog][aria-label=Ajustes]')"))
        self.assertTrue(w.wait_for(IN_DIALOG, 5), "the dialog takes the focus")
        # Ctrl+Shift+T, Ctrl+Shift+\ and Ctrl+Shift+W do nothing behind the dialog; what is typed stays out of the shell.
        self.keys(w, [CTRL, SHIFT, "t"], [CTRL, SHIFT, "\\"], [CTRL, SHIFT, "w"])
        self.keys(w, *[[c] for c in "echo TYPED-IN-DIALOG"], [ENTER])
        w.settle(0.5)
        self.assertEqual(w.script(TAB_COUNT), 1)
        self.assertTrue(w.script(IN_DIALOG), "the focus left the dialog")
        self.assertNotIn("TYPED-IN-DIALOG", self.terminal_text(w))
        # Escape closes it, and the keyboard is the terminal's again.
        self.keys(w, [ESCAPE])
        self.assertTrue(w.wait_for("return !document.querySelector('[role=dialog]')", 5))
        self.assertTrue(w.wait_for(IN_TERMINAL, 5), "the focus did not go back to the terminal")
        self.keys(w, *[[c] for c in "echo BACK-$((40+2))"], [ENTER])
        self.assertTrue(wait_until(lambda: "BACK-42" in self.terminal_text(w), 10), self.terminal_text(w))
        # With the dialog open the workspace shortcuts are back as soon as it closes.
        self.keys(w, [CTRL, SHIFT, "t"])
        self.assertTrue(w.wait_for("return document.querySelectorAll('.tab').length === 2", 5))

    def test_2_a_tab_closed_just_before_quitting_stays_closed(self):
        for how in ["ctrl+shift+q", "close button"]:
            with self.subTest(how=how):
                layout = {"type": "group", "id": "g1", "keys": ["t1", "t2"], "active": "t2"}
                w = self.open_window(store(self.folder, [terminal("t1"), terminal("t2")], layout))
                self.assertTrue(w.wait_for("return document.querySelectorAll('.terminal-host .xterm-rows').length"
                                           " > 0 && document.querySelectorAll('.tab').length === 2", 30))
                time.sleep(0.5 * SLOW)  # the restored tabs' first save has been written
                self.assertEqual(self.stored_tabs(), ["t1", "t2"])
                w.click("//div[@data-tab-key='t2']//button[contains(@class, 'tab-close')]")
                w.quit(how)
                self.assertTrue(wait_until(lambda: self.stored_tabs() == ["t1"], 5), self.stored_tabs())
                # The window has ended, well before the next one starts.
                self.assertTrue(wait_until(lambda: not w.window_processes(), 15), "the window did not end")
                w.close()

    def test_3_about_panel_and_narrow_groups_in_both_themes(self):
        tabs = [{"key": "c%d" % i, "kind": "chat", "projectId": PROJECT_ID} for i in range(3)]
        tabs += [{"key": "b%d" % i, "kind": "brain", "projectId": PROJECT_ID} for i in range(12)]
        layout = {"type": "split", "id": "s", "dir": "row", "sizes": [0.3, 0.3, 0.4], "children": [
            {"type": "group", "id": "g0", "keys": ["c0"] + ["b%d" % i for i in range(12)], "active": "b11"},
            {"type": "group", "id": "g1", "keys": ["c1"], "active": "c1"},
            {"type": "split", "id": "s2", "dir": "col", "sizes": [0.25, 0.75], "children": [
                {"type": "group", "id": "g2", "keys": ["c2"], "active": "c2"},
                {"type": "group", "id": "g3", "keys": [], "active": None}]}]}
        for theme in ["dark", "light"]:
            w = self.open_window(store(self.folder, tabs, layout, theme))
            self.assertTrue(w.wait_for("return document.querySelectorAll('.tab-view:not([hidden]) .chat-view').length === 2", 30))
            # The active tab of a long bar is in sight, and so are the bar's buttons.
            inside = w.script("""
                const bar = document.querySelector('[data-bar-group=g0]').getBoundingClientRect();
                return ['.tab.active', '.tab-actions .split-btn'].map((s) => {
                  const r = document.querySelector('[data-bar-group=g0] ' + s).getBoundingClientRect();
                  return r.left >= bar.left && r.right <= bar.right + 0.5;
                });""")
            self.assertEqual(inside, [True, True])
            self.shot(w, "velto-layout-narrow-%s.png" % theme)
            if theme == "dark":
                w.x_input("click", "20", "10")  # the "Velto" menu
                time.sleep(0.5 * SLOW)
                w.x_input("click", "50", "36")  # "About Velto"
                self.shot(w, "velto-about.png")

    def test_4_folder_picker_checkbox_and_add_machine_placeholder_in_both_themes(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed = s.getsockname()[1]  # nothing listens there once the socket is closed
        machine = {"id": "m1", "name": "Lejos", "target": "nadie@127.0.0.1", "port": closed}
        for theme in ["dark", "light"]:
            value = store(self.folder, [], {"type": "group", "id": "g1", "keys": [], "active": None}, theme)
            value["machines"] = [machine]
            w = self.open_window(value)
            self.assertTrue(w.wait_for("return !!document.querySelector('.machine[data-machine-id=m1]')", 30))
            # The add-machine form at the default sidebar width shows the target's placeholder whole.
            w.click("//button[@title='Añadir equipo remoto (SSH)']")
            fits = w.wait_for("""
                const f = document.querySelector('input[aria-label="Destino ssh"]');
                if (!f) return null;
                const cs = getComputedStyle(f);
                const ctx = document.createElement('canvas').getContext('2d');
                ctx.font = cs.fontSize + ' ' + cs.fontFamily;
                const room = f.clientWidth - parseFloat(getComputedStyle(f).paddingLeft) - parseFloat(getComputedStyle(f).paddingRight);
                return [ctx.measureText(f.placeholder).width, room];""", 5)
            self.assertLessEqual(fits[0], fits[1], "placeholder %.0f px in %.0f px" % tuple(fits))
            self.shot(w, "velto-add-machine-%s.png" % theme)
            w.click("//form[contains(@class, 'add-machine')]//button[normalize-space(.)='Cancelar']")
            # The folder picker's unchecked "Mostrar ocultas" box takes the theme (not a white square in the dark).
            w.script("document.querySelector('.machine[data-machine-id=m1] [title=\"Añadir proyecto\"]').click()")
            self.assertTrue(w.wait_for("return !!document.querySelector('.picker-hidden input')", 10))
            box = w.script("const r = document.querySelector('.picker-hidden input').getBoundingClientRect();"
                           "return [r.left + r.width / 2, r.top + r.height / 2];")
            top = w.invoke("plugin:window|inner_size")["ok"]["height"] - w.script("return window.innerHeight")
            path = self.shot(w, "velto-folder-picker-%s.png" % theme)
            light = brightness(path, int(box[0]), int(box[1] + top))
            if theme == "dark":
                self.assertLess(light, 110, "the unchecked box is bright in the dark theme")
            else:
                self.assertGreater(light, 160, "the unchecked box is dark in the light theme")


if __name__ == "__main__":
    unittest.main(verbosity=2)
