"""The brain tab in the real velto window under Xvfb: "Dezivaz" opened from
the sidebar, a note written and found on disk, and pictures of the X screen
of the list, the editor, the activity and the graph in both themes.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT."""

import os
import shutil
import struct
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession, deadline_in  # noqa: E402


def png_colours(path, step=7):
    """The number of distinct colours among sampled pixels of an 8-bit RGB(A) PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, kind = 8, b"", 0, 0, 2
    while pos < len(data):
        size, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + size
    bpp = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    colours = set()
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if y % step == 0:
            for x in range(0, width, step):
                colours.add(bytes(line[x * bpp:x * bpp + 3]))
        prev = line
    return len(colours)


class BrainWindowTest(unittest.TestCase):
    def run_theme(self, theme):
        vault = tempfile.mkdtemp(prefix="velto-window-vault-")
        self.addCleanup(shutil.rmtree, vault, True)
        os.makedirs(os.path.join(vault, "Global"))
        os.makedirs(os.path.join(vault, "Proyectos", "web"))
        for i in range(40):
            folder = "Proyectos/web" if i % 3 == 0 else "Global"
            with open(os.path.join(vault, folder, "Idea %d.md" % i), "w", encoding="utf-8") as f:
                f.write("# Idea %d\nVer [[Idea %d]] y [[Idea %d]].\n" % (i, (i + 1) % 40, (i * 7 + 3) % 40))
        w = WindowSession(os.environ["VELTO_EXE"])
        self.addCleanup(w.close)
        w.write_store({"settings": {"theme": theme, "brain": {"vault": vault}}})
        w.open()
        w.wait_for("return document.readyState === 'complete' && !!document.querySelector('.sidebar')", 20)
        out = os.path.join(os.environ.get("VELTO_ARTIFACT_DIR", "."), "brain")
        os.makedirs(out, exist_ok=True)

        def shot(name):
            w.settle(1.0)  # the painted frame reaches the X screen a little later
            path = w.root_shot(os.path.join(out, "%s-%s.png" % (name, theme)))
            self.assertGreater(png_colours(path), 12, path + " has no content")

        w.click("//aside[contains(@class,'sidebar')]//button[contains(., 'Dezivaz')]")
        self.assertTrue(w.wait_for("return document.querySelectorAll('.note-row').length >= 10", 15))
        shot("list")

        w.click("//button[normalize-space(.)='Nueva nota']")
        self.assertTrue(w.wait_for("return !!document.querySelector('textarea[aria-label=\"Contenido de la nota\"]')", 10))
        area = w.find("//textarea[@aria-label='Contenido de la nota']")
        text = "# Plan de viaje\nReservar el tren. Ver [[Idea 3]] y [[Destino]].\n"
        # Typed as keys: a line end is the Enter key.
        w.cmd("POST", "/element/%s/value" % area, {"text": text.replace("\n", "\ue007")})
        note = os.path.join(vault, "Global", "Nota nueva.md")
        deadline = deadline_in(10)
        while time.time() < deadline:
            if os.path.exists(note):
                with open(note, encoding="utf-8") as f:
                    if f.read() == text:
                        break
            time.sleep(0.1)
        with open(note, encoding="utf-8") as f:
            self.assertEqual(f.read(), text)
        shot("editor-edit")
        w.click("//button[normalize-space(.)='Leer']")
        self.assertTrue(w.wait_for("return document.querySelectorAll('.wiki-link').length === 2", 10))
        shot("editor-read")

        # An agent's write, made through the core's brain tool command.
        w.hook()
        done = w.invoke("brain_agent_call", {"vault": vault, "project": None, "agent": "Claude", "name": "brain_write",
                                             "input": {"note": "Idea 3", "content": "# Idea 3\nRevisada: ver [[Idea 4]].\n",
                                                       "reason": "Lo pidió el usuario"}})
        self.assertIn("ok", done, done)
        w.script("window.dispatchEvent(new Event('focus'))")
        w.click("//button[normalize-space(.)='Actividad']")
        self.assertTrue(w.wait_for("return !!document.querySelector('.change-card')", 10))
        w.click("//button[normalize-space(.)='Ver cambios']")
        self.assertTrue(w.wait_for("return !!document.querySelector('.change-card .code-block')", 10))
        shot("activity")

        w.click("//button[normalize-space(.)='Grafo']")
        self.assertTrue(w.wait_for("return !!window.__veltoGraph && !window.__veltoGraph.running", 120),
                        "the graph did not settle (one step per frame: a loaded machine draws fewer frames)")
        shot("graph")

        # The vault folder removed while a note is open, then made again by an agent's write: the
        # list shows what is there and the editor says its note is gone (the window keeps its focus).
        w.click("//button[normalize-space(.)='Notas']")
        w.click("//button[contains(@class,'note-row')][.//span[normalize-space(.)='Nota nueva']]")
        self.assertTrue(w.wait_for("return document.querySelector('.note-editor')?.dataset.notePath === 'Global/Nota nueva.md'", 10))
        shutil.rmtree(vault)
        done = w.invoke("brain_agent_call", {"vault": vault, "project": None, "agent": "Claude", "name": "brain_write",
                                             "input": {"note": "Del agente", "content": "Escrita tras borrar la carpeta.\n",
                                                       "reason": ""}})
        self.assertIn("ok", done, done)
        self.assertTrue(w.wait_for("return [...document.querySelectorAll('.note-row-name')].map((e) => e.textContent)"
                                   ".join() === 'Del agente' && !!document.querySelector('.editor-gone')", 10),
                        w.script("return [...document.querySelectorAll('.note-row-name')].map((e) => e.textContent)"))
        shot("note-gone")
        w.set_size(900, 600)
        shot("note-gone-900")

    def test_dark(self):
        self.run_theme("dark")

    def test_light(self):
        self.run_theme("light")


if __name__ == "__main__":
    unittest.main(verbosity=2)
