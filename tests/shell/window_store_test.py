"""The real velto window under Xvfb with a velto.json that cannot be read:
the file is kept beside it, a native message names the copy, and the next
change is saved. Environment as for window_test.py."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession, deadline_in, picture_has_content  # noqa: E402


def wait(check, timeout=15.0):
    deadline = deadline_in(timeout)
    while True:
        v = check()
        if v or time.time() > deadline:
            return v
        time.sleep(0.05)


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


class UnreadableStoreTest(unittest.TestCase):
    def setUp(self):
        self.w = WindowSession(os.environ["VELTO_EXE"])
        self.app_data = os.path.join(self.w.data_home, "dev.velto.desktop")
        os.makedirs(self.app_data)
        self.store = os.path.join(self.app_data, "velto.json")
        open(self.store, "wb").close()  # 0 bytes
        self.w.open()
        self.w.wait_for("return document.readyState === 'complete' && !!window.__veltoReceive")

    def tearDown(self):
        self.w.close()

    def test_an_empty_file_is_kept_aside_said_once_and_saving_goes_on(self):
        w = self.w
        copy = os.path.join(self.app_data, "velto-unreadable.json")
        said = wait(lambda: [l for l in (read(w.opener_log) or "").splitlines() if l.startswith("message ")])
        self.assertEqual(len(said), 1, said)
        self.assertIn(copy, said[0])
        self.assertEqual(read(copy), "", "the copy is the file as it was")

        # The message over the window, from the X screen.
        out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        shot = os.path.join(out_dir, "velto-unreadable-message.png")
        time.sleep(1.5)
        w.root_shot(shot)
        self.assertTrue(picture_has_content(shot), shot + " is one flat colour")

        # The page works from the defaults and saves the next change.
        self.assertTrue(w.wait_for("return !!document.querySelector('.sidebar-footer-btn')"))
        w.script("[...document.querySelectorAll('.sidebar-footer-btn')].find(b => b.textContent.includes('Dezivaz')).click()")

        def saved_tabs():
            text = read(self.store)
            try:
                tabs = json.loads(text).get("tabs") if text else None
            except ValueError:
                return None
            return tabs if tabs and len(tabs.get("tabs", [])) == 1 else None

        tabs = wait(saved_tabs)
        self.assertIsNotNone(tabs, "velto.json: %r" % read(self.store))
        self.assertEqual(tabs["tabs"][0]["kind"], "brain")
        self.assertEqual(read(copy), "")
        self.assertEqual(sorted(os.listdir(self.app_data)), ["velto-unreadable.json", "velto.json"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
