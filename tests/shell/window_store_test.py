"""The real velto window under Xvfb with a velto.json that cannot be read:
the file is kept beside it, a native message names the copy, and the next
change is saved; and with one that cannot be written: a native message says
so once, and the state is written once the file can be. Environment as for
window_test.py."""

import json
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import SLOW, WindowSession, deadline_in, picture_has_content, read_text as read  # noqa: E402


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
        time.sleep(1.5 * SLOW)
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
        time.sleep(1.5 * SLOW)
        w.root_shot(shot)
        self.assertTrue(picture_has_content(shot), shot + " is one flat colour")

        # Another change fails too, silently this time; the file is left alone.
        rid = w.invoke("plugin:store|get_store", {"path": "velto.json"})["ok"]
        self.assertIsNotNone(rid)
        w.invoke("plugin:store|set", {"rid": rid, "key": "probe", "value": 1})
        time.sleep(1.0 * SLOW)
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


class LargeStoreTest(unittest.TestCase):
    """A large velto.json (15 MB of conversation records): the window says it is loading and takes no
    click until it is read. The file is a pipe whose text the test writes only after its click, so the
    click lands while the store is being read however fast the machine reads it."""

    PID = "33333333-3333-4333-8333-333333333333"

    def big_store(self):
        title = "una conversación larga " * 9
        chats = [{"sessionId": "c-%07d" % i, "projectId": self.PID, "title": title, "updatedAt": i, "agent": "claude"}
                 for i in range(40000)]
        value = {"projects": [{"id": self.PID, "name": "grande", "path": "/tmp", "machineId": "local", "color": "#3fa796"}],
                 "settings": {"theme": "light"}, "chats": chats}
        return json.dumps(value).encode()

    def held_store(self, app_data, text):
        """velto.json as a pipe: its text goes in once the returned event is set."""
        os.makedirs(app_data, exist_ok=True)
        path = os.path.join(app_data, "velto.json")
        os.mkfifo(path)
        go = threading.Event()

        def write():
            go.wait()
            fd = os.open(path, os.O_WRONLY)  # waits for the window to open it for reading
            try:
                view = memoryview(text)
                while view:
                    view = view[os.write(fd, view):]
            finally:
                os.close(fd)

        threading.Thread(target=write, daemon=True).start()
        return go

    def test_the_window_shows_it_is_loading_and_takes_no_input_meanwhile(self):
        out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        text = self.big_store()
        self.assertGreater(len(text), 15_000_000)
        for scheme, env in (("light", {}), ("dark", {"GTK_THEME": "Adwaita:dark"})):
            w = WindowSession(os.environ["VELTO_EXE"], env_extra=env)
            go = None
            try:
                go = self.held_store(os.path.join(w.data_home, "dev.velto.desktop"), text)
                started = time.time()
                w.open(loaded=False)
                self.assertTrue(w.wait_for("return !!document.querySelector('.loading-screen')", 20),
                                "no loading screen: " + str(w.script("return document.body.innerHTML.slice(0, 300)")))
                shown = time.time() - started
                self.assertEqual(w.script("return document.querySelector('.app').dataset.theme"), scheme)
                w.settle(0.6)  # past the screen's fade-in
                shot = w.root_shot(os.path.join(out_dir, "velto-loading-%s.png" % scheme))
                self.assertTrue(picture_has_content(shot), shot + " is one flat colour")
                print("screenshot:", shot)
                # A click where the settings button is, while the store is read, changes nothing. (The
                # window's own commands wait for the core meanwhile: the point is the page's.)
                x, y = w.script("const r = [...document.querySelectorAll('.sidebar-footer-btn')]"
                                ".find((b) => b.textContent.includes('Ajustes')).getBoundingClientRect();"
                                "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
                w.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "actions": [
                    {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
                    {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
                self.assertTrue(w.script("return !!document.querySelector('.loading-screen')"),
                                "the loading ended before the store's text was written")
                go.set()
                self.assertTrue(w.wait_for("return !document.querySelector('.loading-screen')", 120), "never read")
                print("%s: loading screen after %.1f s, workspace after %.1f s" % (scheme, shown, time.time() - started))
                self.assertEqual(w.script("return document.querySelector('.app').dataset.theme"), "light",
                                 "the stored theme")
                w.settle(0.5)
                self.assertFalse(w.script("return !!document.querySelector('.settings-dialog')"),
                                 "a click during the loading reached the page")
                self.assertTrue(w.script("return [...document.querySelectorAll('.item-label')].some((e) => e.textContent === 'grande')"))
            finally:
                if go is not None:
                    go.set()
                w.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
