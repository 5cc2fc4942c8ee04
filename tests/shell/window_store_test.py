"""The real velto window under Xvfb with a velto.json that cannot be read:
the file is kept beside it, a native message names the copy, and the next
change is saved; and with one that cannot be written: a native message says
so once, and the state is written once the file can be. Environment as for
window_test.py."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession, deadline_in, picture_has_content, read_text as read  # noqa: E402


def wait(check, timeout=15.0):
    deadline = deadline_in(timeout)
    while True:
        v = check()
        if v or time.time() > deadline:
            return v
        time.sleep(0.05)


class UnreadableStoreTest(unittest.TestCase):
    def setUp(self):
        self.w = WindowSession(os.environ["VELTO_EXE"])
        self.app_data = os.path.join(self.w.data_home, "dev.velto.desktop")
        os.makedirs(self.app_data)
        self.store = os.path.join(self.app_data, "velto.json")
        open(self.store, "wb").close()  # 0 bytes
        with open(os.path.join(self.app_data, ".velto.json.tmp-4242-0"), "w") as f:
            f.write('{"half": ')  # what a write cut short by kill -9 leaves; gone at the start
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


class ReadOnlyStoreTest(unittest.TestCase):
    def setUp(self):
        self.w = WindowSession(os.environ["VELTO_EXE"])
        self.app_data = self.w.write_store({"settings": {"theme": "light"}})
        self.store = os.path.join(self.app_data, "velto.json")
        self.before = read(self.store)
        os.chmod(self.store, 0o444)
        self.w.open()
        self.w.wait_for("return document.readyState === 'complete' && !!window.__veltoReceive")

    def tearDown(self):
        os.chmod(self.store, 0o644)
        self.w.close()

    def messages(self):
        return [l for l in (read(self.w.opener_log) or "").splitlines() if l.startswith("message ")]

    def test_a_failed_write_is_told_once_and_the_state_is_written_later(self):
        w = self.w
        self.assertTrue(w.wait_for("return !!document.querySelector('.sidebar-footer-btn')"))
        w.script("[...document.querySelectorAll('.sidebar-footer-btn')].find(b => b.textContent.includes('Dezivaz')).click()")
        said = wait(self.messages)
        self.assertEqual(len(said), 1, said)
        self.assertIn("No se pudo guardar " + self.store + ": Permission denied", said[0])
        out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        shot = os.path.join(out_dir, "velto-store-write-failed.png")
        time.sleep(1.5)
        w.root_shot(shot)
        self.assertTrue(picture_has_content(shot), shot + " is one flat colour")

        # Another change fails too, silently this time; the file is left alone.
        rid = w.invoke("plugin:store|get_store", {"path": "velto.json"})["ok"]
        self.assertIsNotNone(rid)
        w.invoke("plugin:store|set", {"rid": rid, "key": "probe", "value": 1})
        time.sleep(1.0)
        self.assertEqual(len(self.messages()), 1, self.messages())
        self.assertEqual(read(self.store), self.before)
        self.assertEqual(sorted(os.listdir(self.app_data)), ["velto.json"])

        # Once the file can be written, the next change carries the whole state.
        os.chmod(self.store, 0o644)
        w.invoke("plugin:store|set", {"rid": rid, "key": "probe", "value": 2})

        def saved():
            try:
                stored = json.loads(read(self.store) or "null")
            except ValueError:
                return None
            return stored if stored and stored.get("probe") == 2 else None

        stored = wait(saved)
        self.assertIsNotNone(stored, read(self.store))
        self.assertEqual(stored["tabs"]["tabs"][0]["kind"], "brain")


if __name__ == "__main__":
    unittest.main(verbosity=2)
