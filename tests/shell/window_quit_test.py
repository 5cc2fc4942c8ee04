"""Quitting the real velto window under Xvfb while some work cannot be
written: note typing on a full disk, the settings on a full disk, and a
local-model reply still streaming. A full disk is a small tmpfs filled up
(run as root; otherwise a folder without write permission stands in).

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT,
VELTO_X_INPUT."""

import errno
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_driver import SLOW, WindowSession, deadline_in, picture_has_content, read_text as read, wait_until  # noqa: E402

STANDIN = os.path.join(HERE, "..", "standins", "ollama", "ollama_standin.py")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
PROJECT_ID = "0b0c9d4e-0000-4000-8000-0000000000a1"
AS_ROOT = os.geteuid() == 0
# What a failed write says for the disk standing in.
FULL = "No space left on device" if AS_ROOT else "Permission denied"


class FullDisk:
    """A folder whose writes fail: a small tmpfs mounted on it and filled up (as root), or
    the folder made read-only. `files` are put in it first."""

    def __init__(self, folder, files=None):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        if AS_ROOT:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder], check=True)
        for name, text in (files or {}).items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        self.filler = os.path.join(folder, ".filler")

    def fill(self):
        if not AS_ROOT:
            os.chmod(self.folder, 0o555)
            return
        with open(self.filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 4096)
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise

    def free(self):
        if AS_ROOT:
            if os.path.exists(self.filler):
                os.remove(self.filler)
        else:
            os.chmod(self.folder, 0o755)

    def remove(self):
        self.free()
        if AS_ROOT:
            subprocess.run(["umount", "-l", self.folder], check=False)


class QuitTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="velto-window-quit-")
        self.out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        os.makedirs(self.out_dir, exist_ok=True)
        self.disks = []
        self.windows = []

    def tearDown(self):
        for w in self.windows:
            w.close()
        for disk in self.disks:
            disk.remove()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- helpers -------------------------------------------------------
    def disk(self, folder, files=None):
        d = FullDisk(folder, files)
        self.disks.append(d)
        return d

    def window(self, data_home=None):
        """A window session; windows given the same `data_home` share the data folder."""
        w = WindowSession(os.environ["VELTO_EXE"])
        if data_home:
            shutil.rmtree(w.data_home)
            w.data_home = data_home
        self.windows.append(w)
        return w

    def questions(self, w):
        return [json.loads(l[len("question "):]) for l in (read(w.opener_log) or "").splitlines()
                if l.startswith("question ")]

    def wait_question(self, w, count):
        self.assertTrue(wait_until(lambda: len(self.questions(w)) >= count, 15), "no question at quit")
        return self.questions(w)[count - 1]

    def shot(self, w, name):
        path = os.path.join(self.out_dir, name)
        time.sleep(1.5 * SLOW)  # the dialog, or the page's change, reaches the X screen
        w.root_shot(path)
        self.assertTrue(picture_has_content(path), path + " is one flat colour")
        print("screenshot:", path)
        return path

    def ended(self, w):
        return wait_until(lambda: not w.window_processes(), 15)

    def find(self, w, css, timeout=20):
        deadline = deadline_in(timeout)
        while True:
            try:
                return w.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]
            except RuntimeError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)

    def brain_store(self, vault, theme):
        return {"settings": {"theme": theme, "brain": {"vault": vault}},
                "tabs": {"tabs": [{"key": "b1", "kind": "brain", "projectId": ""}],
                         "layout": {"type": "group", "id": "g1", "keys": ["b1"], "active": "b1"},
                         "activeGroupId": "g1"}}

    def open_note(self, w, title):
        self.assertTrue(w.wait_for("return !!document.querySelector('.note-row')", 30))
        w.click("//*[contains(@class, 'note-row')][.//*[normalize-space(.)='%s']]" % title)
        self.assertTrue(w.wait_for("return document.querySelector('[aria-label=\"Título\"]')?.value === arguments[0]",
                                   10, title))

    # --- tests ---------------------------------------------------------
    def test_note_typing_that_cannot_be_written_is_asked_about_kept_and_offered_again(self):
        for theme, how, end in [("dark", "ctrl+shift+q", "quit"), ("light", "close button", "crash")]:
            with self.subTest(theme=theme):
                vault = os.path.join(self.tmp, theme, "vault")
                disk = self.disk(os.path.join(vault, "Global"), {"Plan.md": "uno\n"})
                data_home = os.path.join(self.tmp, theme, "data")
                w = self.window(data_home)
                w.write_store(self.brain_store(vault, theme))
                copies = os.path.join(data_home, "dev.velto.desktop", "unsaved-notes.json")
                w.open()
                self.open_note(w, "Plan")
                w.click("//button[normalize-space(.)='Editar']")
                area = self.find(w, "textarea[aria-label='Contenido de la nota']")
                disk.fill()
                w.cmd("POST", "/element/%s/value" % area, {"text": "dos\n"})
                self.assertTrue(w.wait_for("return document.querySelector('.editor-error')?.textContent"
                                           " === arguments[0]", 10, "No se pudo guardar Global/Plan.md: " + FULL))
                typed = w.script("return document.querySelector('.editor-text').value")
                # A copy of the typing waits in the data folder, so that a crash does not lose it either.
                key = json.dumps([vault, "Global/Plan.md"], separators=(",", ":"))
                self.assertTrue(wait_until(lambda: (json.loads(read(copies) or "{}").get(key) or {}).get("text")
                                           == typed, 10), read(copies))

                # Quitting asks, naming the note; "Quedarme" (Escape) keeps the window and the typing.
                w.quit(how)
                q = self.wait_question(w, 1)
                self.assertEqual(q["title"], "¿Salir sin guardar la nota «Plan»?")
                self.assertEqual(q["text"], "No se pudo guardar Global/Plan.md: %s.\nVelto guardó una copia en su "
                                 "carpeta de datos y te la ofrecerá cuando abras la nota." % FULL)
                self.shot(w, "velto-quit-question-%s.png" % theme)
                w.x_input("key", "escape")
                time.sleep(1.0 * SLOW)
                self.assertTrue(w.window_processes(), "the window went although the person stayed")
                self.assertEqual(w.script("return document.querySelector('.editor-text').value"), typed)

                if end == "quit":
                    # Asked again at the next quit; "Salir sin guardar" ends the window.
                    w.quit("close button")
                    self.wait_question(w, 2)
                    time.sleep(0.5 * SLOW)
                    w.x_input("key", "alt+s")
                    self.assertTrue(self.ended(w), "the window did not end")
                else:
                    for pid, _ in w.window_processes():
                        os.kill(pid, signal.SIGKILL)
                    self.assertTrue(self.ended(w), "the window did not end")
                self.assertEqual(read(os.path.join(vault, "Global", "Plan.md")), "uno\n")
                w.close()

                # The next start offers the typing when the note opens; "Recuperar" writes it.
                disk.free()
                again = self.window(data_home)
                again.open()
                self.open_note(again, "Plan")
                self.assertTrue(again.wait_for("return !!document.querySelector('.editor-offer')", 10),
                                "the kept typing was not offered")
                self.shot(again, "velto-note-offered-%s.png" % theme)
                again.click("//button[normalize-space(.)='Recuperar']")
                self.assertTrue(wait_until(lambda: read(os.path.join(vault, "Global", "Plan.md")) == typed, 10),
                                read(os.path.join(vault, "Global", "Plan.md")))
                self.assertTrue(wait_until(lambda: key not in json.loads(read(copies) or "{}"), 10), read(copies))
                again.close()

    def test_the_last_settings_change_on_a_full_disk_is_asked_about(self):
        data_home = os.path.join(self.tmp, "data")
        app_data = os.path.join(data_home, "dev.velto.desktop")
        store = {"settings": {"theme": "dark"}}
        disk = self.disk(app_data, {"velto.json": json.dumps(store)})
        w = self.window(data_home)
        w.open()
        self.assertTrue(w.wait_for("return !!document.querySelector('.sidebar-footer-btn')", 30))
        disk.fill()
        w.click("//button[contains(., 'Ajustes') and contains(@class, 'sidebar-footer-btn')]")
        w.click("//*[@role='radiogroup']//button[@role='radio'][normalize-space(.)='Claro']")
        self.assertTrue(w.wait_for("return document.querySelector('.app').getAttribute('data-theme') === 'light'"))
        # The failed write is told as it happens; the message is read and closed.
        self.assertTrue(wait_until(lambda: "message No se pudo guardar" in (read(w.opener_log) or ""), 10))
        time.sleep(0.5 * SLOW)
        w.x_input("key", "return")
        w.quit("ctrl+shift+q")
        q = self.wait_question(w, 1)
        self.assertEqual(q["title"], "¿Salir sin guardar los ajustes?")
        self.assertEqual(q["text"], "No se pudo guardar %s: %s.\nSi sales, se pierde el último cambio de los ajustes."
                         % (os.path.join(app_data, "velto.json"), FULL))
        self.shot(w, "velto-quit-settings-question.png")
        self.assertEqual(json.loads(read(os.path.join(app_data, "velto.json")))["settings"]["theme"], "dark")
        # Staying, making room and quitting again writes the change, with no question.
        w.x_input("key", "escape")
        time.sleep(1.0 * SLOW)
        self.assertTrue(w.window_processes(), "the window went although the person stayed")
        disk.free()
        w.quit("ctrl+shift+q")
        self.assertTrue(self.ended(w), "the window did not end")
        self.assertEqual(len(self.questions(w)), 1, self.questions(w))
        self.assertEqual(json.loads(read(os.path.join(app_data, "velto.json")))["settings"]["theme"], "light")

    def test_a_reply_streaming_at_quit_is_kept_as_a_closed_tab_keeps_it(self):
        project = os.path.join(self.tmp, "proj")
        os.makedirs(project)
        model = "qwen3-coder"
        config = {"replies": [{"content": "Estoy mirando el proyecto con calma.", "split": 3, "hang": True}],
                  "models": [{"name": model, "size": 18000000000}],
                  "show": {model: {"capabilities": ["completion", "tools"], "model_info": {"q.context_length": 32768}}}}
        standin = subprocess.Popen([sys.executable, STANDIN, json.dumps(config), os.path.join(self.tmp, "ollama.log")],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(lambda: (standin.stdin.close(), standin.wait(10), standin.stdout.close()))
        port = int(standin.stdout.readline().split()[1])
        w = self.window()
        app_data = w.write_store({
            "projects": [{"id": PROJECT_ID, "name": "proj", "path": project, "machineId": "local", "color": "#5c7cfa"}],
            "settings": {"theme": "dark", "ollama": {"url": "http://127.0.0.1:%d" % port, "model": model}},
            "tabs": {"tabs": [{"key": "c1", "kind": "chat", "projectId": PROJECT_ID, "agent": "local"}],
                     "layout": {"type": "group", "id": "g1", "keys": ["c1"], "active": "c1"}, "activeGroupId": "g1"},
        })
        w.open()
        box = self.find(w, "textarea[aria-label='Mensaje']")
        w.cmd("POST", "/element/%s/value" % box, {"text": "Mira el proyecto\ue007"})
        self.assertTrue(w.wait_for("return document.body.innerText.includes('Estoy mirando el proyecto con calma.')",
                                   20))
        w.quit("ctrl+shift+q")
        self.assertTrue(self.ended(w), "the window did not end")
        self.assertEqual(self.questions(w), [])
        chats = [n for n in os.listdir(app_data) if n.startswith("local-chat-")]
        self.assertEqual(len(chats), 1, os.listdir(app_data))
        chat = json.loads(read(os.path.join(app_data, chats[0])))["chat"]
        self.assertEqual([(m["role"], m["content"]) for m in chat["messages"][-2:]],
                         [("user", "Mira el proyecto"), ("assistant", "Estoy mirando el proyecto con calma.")])
        self.assertIn({"kind": "assistant", "text": "Estoy mirando el proyecto con calma."},
                      [{"kind": i["kind"], "text": i.get("text")} for i in chat["items"]])
        # Resumed, the chat shows it.
        again = self.window(w.data_home)
        again.open()
        self.assertTrue(again.wait_for("return document.body.innerText.includes('Estoy mirando el proyecto con calma.')",
                                       20), again.script("return document.body.innerText"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
