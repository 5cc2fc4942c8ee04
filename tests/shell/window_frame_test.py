"""The frame in narrow and wide windows, in the real velto window under Xvfb
with real input (X clicks and the wheel), in both themes: four chat groups
at 1920x1050 and at 900x600 keep every control of each group and its
pop-ups inside it, no group narrower than the smallest group (the pane area
scrolls sideways when the window cannot hold them all). The claude stand-in
of tests/standins/chat answers the chats.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT, VELTO_X_INPUT."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession  # noqa: E402

PROJECT_ID = "11111111-1111-4111-8111-111111111111"
STANDINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standins", "chat")
SMALLEST_GROUP = 220

# Per group: its width, the controls that lie outside it (by name), whether the agent's name is
# cut, whether the composer shows less than its placeholder, and whether the shown tab's avatar is
# outside its bar.
GROUPS = r"""
const name = (el) => el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent.trim() || el.className;
return [...document.querySelectorAll('.group')].map((g) => {
  const r = g.getBoundingClientRect();
  const shown = (el) => el.getClientRects().length > 0;
  // Tabs other than the shown one scroll inside their bar; the start screen scrolls up and down.
  const controls = [...g.querySelectorAll('.tab-actions button, .tab.active .avatar, .tab.active .tab-close, .chat-header button, '
      + '.chat-header .chat-title, .tab-view:not([hidden]) .composer button, .tab-view:not([hidden]) .composer-text')].filter(shown);
  const outside = controls.filter((el) => {
    const c = el.getBoundingClientRect();
    const scrolls = !!el.closest('.start-screen');
    return c.left < r.left - 0.5 || c.right > r.right + 0.5 || (!scrolls && (c.top < r.top - 0.5 || c.bottom > r.bottom + 0.5));
  }).map(name);
  const title = g.querySelector('.tab-view:not([hidden]) .chat-title');
  const ta = g.querySelector('.tab-view:not([hidden]) .composer-text');
  let placeholderCut = false;
  if (ta && ta.value === '') {
    const had = ta.style.height;
    ta.value = ta.placeholder;
    const needs = ta.scrollHeight;
    ta.value = '';
    placeholderCut = needs > ta.clientHeight + 1;
  }
  const strip = g.querySelector('.tabs-strip').getBoundingClientRect();
  const avatar = g.querySelector('.tab.active .avatar');
  const a = avatar && avatar.getBoundingClientRect();
  return { id: g.dataset.groupId, width: r.width, outside, nameCut: !!title && title.scrollWidth > title.clientWidth + 1,
           placeholderCut, avatarCut: !!a && (a.left < strip.left - 0.5 || a.right > strip.right + 0.5) };
});"""


def store(folder, theme):
    chats = [{"key": "c%d" % i, "kind": "chat", "projectId": PROJECT_ID, "agent": "claude"} for i in range(4)]
    groups = [{"type": "group", "id": "g%d" % i, "keys": ["c%d" % i], "active": "c%d" % i} for i in range(4)]
    # The first group also holds a terminal and a second chat, its first tab shown.
    chats.append({"key": "t0", "kind": "terminal", "projectId": PROJECT_ID})
    chats.append({"key": "n0", "kind": "chat", "projectId": PROJECT_ID})
    groups[0]["keys"] += ["t0", "n0"]
    return {
        "projects": [{"id": PROJECT_ID, "name": "marco", "path": folder, "machineId": "local", "color": "#7fb069"}],
        "settings": {"theme": theme},
        "tabs": {"tabs": chats, "layout": {"type": "split", "id": "s", "dir": "row", "sizes": [0.25] * 4, "children": groups},
                 "activeGroupId": "g0"},
    }


class WindowFrameTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="velto-window-frame-home-")
        cls.folder = tempfile.mkdtemp(prefix="velto-window-frame-")
        with open(os.path.join(cls.home, ".profile"), "w") as f:
            f.write('PATH="%s:$PATH"; export PATH\n' % os.path.abspath(STANDINS))

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.folder, cls.home])

    # --- helpers -------------------------------------------------------
    def open_window(self, value):
        w = WindowSession(os.environ["VELTO_EXE"], env_extra={"HOME": self.home, "SHELL": "/bin/sh"}, screen="1920x1080")
        w.write_store(value)
        w.open()
        self.addCleanup(w.close)
        return w

    def type_into(self, w, selector, text):
        el = w.cmd("POST", "/element", {"using": "css selector", "value": selector})
        w.cmd("POST", "/element/%s/value" % list(el.values())[0], {"text": text})

    def outside_group(self, w, group, selector):
        """The sides of the first element at `selector` inside the group that lie outside it."""
        return w.script("""
            const g = document.querySelector('[data-group-id=' + arguments[0] + ']').getBoundingClientRect();
            const m = document.querySelector('[data-group-id=' + arguments[0] + '] ' + arguments[1]).getBoundingClientRect();
            return [['left', m.left < g.left - 0.5], ['right', m.right > g.right + 0.5], ['bottom', m.bottom > g.bottom + 0.5]]
              .filter((x) => x[1]).map((x) => x[0]);""", group, selector)

    def assert_groups_usable(self, w, label):
        groups = w.script(GROUPS)
        for g in groups:
            with self.subTest(size=label, group=g["id"]):
                self.assertGreaterEqual(g["width"], SMALLEST_GROUP - 0.5)
                self.assertEqual(g["outside"], [], "controls outside their group")
                self.assertFalse(g["nameCut"], "the agent's name is cut")
                self.assertFalse(g["placeholderCut"], "the composer shows part of its placeholder")
                self.assertFalse(g["avatarCut"], "the shown tab's avatar is cut")
        return groups

    # --- tests ---------------------------------------------------------
    def test_every_control_of_a_group_in_it_wide_and_narrow(self):
        w = self.open_window(store(self.folder, "dark"))
        self.assertTrue(w.wait_for("return document.querySelectorAll('.chat-view[data-status=idle]').length === 4", 40),
                        "the four shown chats did not start")
        # A turn that reports the plan's windows and a cost: the widest usage meter.
        self.type_into(w, "[data-group-id=g1] .composer-text", "usage\ue007")
        self.assertTrue(w.wait_for("return document.querySelectorAll('[data-group-id=g1] .meter-part').length >= 3", 20))
        self.assertTrue(w.wait_for("return !!document.querySelector('[data-group-id=g1] .chat-view[data-status=idle]')", 20))
        for theme in ["dark", "light"]:
            w.set_size(1920, 1050)
            if theme == "light":
                w.choose_theme("Claro")
                self.assertTrue(w.wait_for("return document.querySelector('.app').dataset.theme === 'light'", 5))
            self.assert_groups_usable(w, "1920x1050")
            self.assertEqual(w.script("const p = document.querySelector('.panes'); return p.scrollWidth - p.clientWidth"), 0)
            w.picture("velto-frame-1920-%s.png" % theme)

            w.set_size(900, 600)
            groups = self.assert_groups_usable(w, "900x600")
            self.assertEqual(len(groups), 4)
            w.picture("velto-frame-900-%s.png" % theme)
            # The pane area scrolls to the last group with the wheel, where its terminal menu opens on a click.
            x, y = w.screen_point("[data-group-id=g0] .transcript, [data-group-id=g0] .start-screen")
            for _ in range(20):
                if w.script("const p = document.querySelector('.panes'); return p.scrollLeft + p.clientWidth >= p.scrollWidth - 1"):
                    break
                w.x_input("hwheel", str(x), str(w.page_top() + 300), "3")
                w.settle(0.1)
            self.assertTrue(w.script("const p = document.querySelector('.panes'); return p.scrollLeft > 0"), "the pane area did not scroll")
            # Its header's pop-ups open inside it, whole.
            for button, popup in [("button[aria-label='Más opciones de terminal']", ".terminal-menu .head-menu"),
                                  (".meter-button", ".meter-panel"), ("button[title=Historial]", ".history-menu")]:
                x, y = w.screen_point("[data-group-id=g3] " + button)
                w.x_input("click", str(x), str(y))
                self.assertTrue(w.wait_for("return !!document.querySelector('[data-group-id=g3] %s')" % popup, 5),
                                "the last group's %s did not open" % popup)
                self.assertEqual(self.outside_group(w, "g3", popup), [])
                if popup == ".terminal-menu .head-menu":
                    w.picture("velto-frame-900-scrolled-%s.png" % theme)
                w.x_input("click", str(x), str(y))
                self.assertTrue(w.wait_for("return !document.querySelector('[data-group-id=g3] %s')" % popup, 5))
            # Back at the first groups, a composer's mode menu opens inside its group too.
            for _ in range(20):
                if w.script("return document.querySelector('.panes').scrollLeft === 0"):
                    break
                w.x_input("hwheel", str(x), str(w.page_top() + 300), "-3")
                w.settle(0.1)
            x, y = w.screen_point("[data-group-id=g1] .composer button[title=Permisos]")
            w.x_input("click", str(x), str(y))
            self.assertTrue(w.wait_for("return !!document.querySelector('[data-group-id=g1] .bar-menu')", 5))
            self.assertEqual(self.outside_group(w, "g1", ".bar-menu"), [])
            w.picture("velto-frame-900-mode-menu-%s.png" % theme)
            w.x_input("click", str(x), str(y))
            self.assertTrue(w.wait_for("return !document.querySelector('[data-group-id=g1] .bar-menu')", 5))


if __name__ == "__main__":
    unittest.main(verbosity=2)
