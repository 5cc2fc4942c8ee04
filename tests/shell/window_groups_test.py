"""Groups and their tab bars in the real velto window under Xvfb, with real
X drags, clicks and keys: a tab dropped on the edge of a group too narrow to
halve joins it (at 900x600) where the same drop splits a wide one (at
1920x1050), a divider stops at the smallest group, and the "+" button names
Ctrl+Shift+T only where the key opens what the button opens.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT, VELTO_X_INPUT."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession, wait_until  # noqa: E402

PROJECT_ID = "11111111-1111-4111-8111-111111111111"
SMALLEST_GROUP = 220


def store(folder):
    return {
        "projects": [{"id": PROJECT_ID, "name": "marco", "path": folder, "machineId": "local", "color": "#7fb069"}],
        "settings": {"theme": "dark"},
        "tabs": {"tabs": [], "layout": {"type": "group", "id": "g", "keys": [], "active": None}, "activeGroupId": "g"},
    }


class WindowGroupsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velto-window-groups-")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.folder])

    def open_window(self, value):
        w = WindowSession(os.environ["VELTO_EXE"], screen="1920x1080")
        w.write_store(value)
        w.open()
        self.addCleanup(w.close)
        return w

    def test_a_drop_on_a_narrow_group_joins_it_and_a_divider_stops_at_the_smallest_group(self):
        value = store(self.folder)
        value["tabs"]["tabs"] = [{"key": k, "kind": "terminal", "projectId": PROJECT_ID} for k in ["a", "b", "x"]]
        value["tabs"]["layout"] = {"type": "split", "id": "s", "dir": "row", "sizes": [0.5, 0.5], "children": [
            {"type": "group", "id": "A", "keys": ["a", "x"], "active": "a"},
            {"type": "group", "id": "B", "keys": ["b"], "active": "b"}]}
        w = self.open_window(value)
        self.assertTrue(w.wait_for("return document.querySelectorAll('.group').length === 2", 30))
        groups = "return [...document.querySelectorAll('.group')].map((g) => [...g.querySelectorAll('.tab')].map((t) => t.dataset.tabKey))"

        def drop_on_right_edge_of_b():
            sx, sy = w.screen_point("[data-tab-key=x]")
            r = w.script("const r = document.querySelector('[data-content-group=B]').getBoundingClientRect();"
                         "return [r.right - 12, r.top + r.height / 2];")
            w.x_input("drag", str(sx), str(sy), str(int(r[0])), str(int(r[1] + w.page_top())))

        # 900 wide: B is narrower than two smallest groups, so the tab joins it.
        w.set_size(900, 600)
        drop_on_right_edge_of_b()
        self.assertTrue(w.wait_for(groups + ".length === 2", 5))
        self.assertTrue(wait_until(lambda: w.script(groups) == [["a"], ["b", "x"]], 5), w.script(groups))
        # 1920 wide: the same drop splits B.
        w.set_size(1920, 1050)
        w.script("document.querySelector('[data-tab-key=a]').click()")
        sx, sy = w.screen_point("[data-tab-key=x]")
        w.x_input("drag", str(sx), str(sy), *[str(v) for v in w.screen_point("[data-content-group=A]")])
        self.assertTrue(wait_until(lambda: w.script(groups) == [["a", "x"], ["b"]], 5), w.script(groups))
        drop_on_right_edge_of_b()
        self.assertTrue(wait_until(lambda: w.script(groups) == [["a"], ["b"], ["x"]], 5), w.script(groups))
        # A divider dragged far stops where its neighbour is the smallest group.
        x, y = w.screen_point(".split-divider")
        w.x_input("drag", str(x), str(y), "5", str(y))
        w.settle(0.3)
        widths = w.script("return [...document.querySelectorAll('.group')].map((g) => g.getBoundingClientRect().width)")
        self.assertGreaterEqual(min(widths), SMALLEST_GROUP - 0.5, widths)
        w.picture("velto-groups-divider-stopped.png")

    def test_the_plus_button_names_the_key_only_where_it_opens_the_same(self):
        value = store(self.folder)
        value["tabs"]["tabs"] = [{"key": "t", "kind": "terminal", "projectId": PROJECT_ID},
                                 {"key": "c", "kind": "chat", "projectId": PROJECT_ID}]
        value["tabs"]["layout"] = {"type": "group", "id": "g", "keys": ["t", "c"], "active": "c"}
        value["tabs"]["activeGroupId"] = "g"
        w = self.open_window(value)
        self.assertTrue(w.wait_for("return !!document.querySelector('.chat-view .start-screen')", 30))
        plus = "return document.querySelector('.tab-actions .icon-btn').title"
        kinds = "return [...document.querySelectorAll('.tab')].map((t) => t.dataset.kind)"

        def press_new_tab():
            x, y = w.screen_point(".tab.active .tab-title")
            w.x_input("click", str(x), str(y))
            w.x_input("key", "ctrl+shift+t")

        # On a chat tab the key opens another chat, and "+" (a terminal) does not name it.
        self.assertEqual(w.script(plus), "Otra terminal en marco")
        press_new_tab()
        self.assertTrue(wait_until(lambda: w.script(kinds) == ["terminal", "chat", "chat"], 5), w.script(kinds))
        # On a terminal tab both open a terminal, and "+" names the key.
        x, y = w.screen_point("[data-tab-key=t] .tab-title")
        w.x_input("click", str(x), str(y))
        self.assertTrue(w.wait_for("return document.querySelector('.tab.active').dataset.tabKey === 't'", 5))
        self.assertEqual(w.script(plus), "Otra terminal en marco (Ctrl+Shift+T)")
        press_new_tab()
        self.assertTrue(wait_until(lambda: w.script(kinds) == ["terminal", "chat", "chat", "terminal"], 5), w.script(kinds))


if __name__ == "__main__":
    unittest.main(verbosity=2)
