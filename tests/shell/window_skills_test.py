"""The settings section "Skills" in the real velto window under Xvfb: the
built-in skill and one an agent made, pictured from the X screen in both
themes, and "Borrar" through the native GTK confirmation: Escape keeps the
skill, Return removes it from the store.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT."""

import ctypes
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import SLOW, WindowSession, picture_has_content, wait_until  # noqa: E402

PROJECT_ID = "11111111-1111-4111-8111-111111111111"
MADE = "informe-semanal"


class XKeys:
    """Key presses into one top-level window of the X screen, through XTEST."""

    RETURN, ESCAPE = 0xFF0D, 0xFF1B

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        vp, ul = ctypes.c_void_p, ctypes.c_ulong
        self.x.XOpenDisplay.restype = vp
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ul
        self.x.XDefaultRootWindow.argtypes = [vp]
        self.x.XQueryTree.argtypes = [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ul),
                                      ctypes.POINTER(ctypes.POINTER(ul)), ctypes.POINTER(ctypes.c_uint)]
        self.x.XGetWindowAttributes.argtypes = [vp, ul, vp]
        self.x.XSetInputFocus.argtypes = [vp, ul, ctypes.c_int, ul]
        self.x.XRaiseWindow.argtypes = [vp, ul]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [vp, ul]
        self.x.XFlush.argtypes = [vp]
        self.x.XSync.argtypes = [vp, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [vp]
        self.t.XTestFakeKeyEvent.argtypes = [vp, ctypes.c_uint, ctypes.c_int, ul]
        # A window listed by XQueryTree may be gone when it is asked about: Xlib's default
        # handler would end this process, so errors are ignored (the calls then answer 0).
        self._on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda _d, _e: 0)
        self.x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        self.x.XSetErrorHandler(ctypes.cast(self._on_error, ctypes.c_void_p))
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)

    def windows(self, parent=None):
        ul = ctypes.c_ulong
        root, par, children, count = ul(), ul(), ctypes.POINTER(ul)(), ctypes.c_uint()
        parent = parent if parent is not None else self.x.XDefaultRootWindow(self.dpy)
        if not self.x.XQueryTree(self.dpy, parent, ctypes.byref(root), ctypes.byref(par), ctypes.byref(children),
                                 ctypes.byref(count)):
            return []
        return [children[i] for i in range(count.value)]

    def shown(self):
        """The top-level windows on screen (mapped and viewable)."""
        class Attrs(ctypes.Structure):  # XWindowAttributes, up to map_state
            _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                        ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("pad", ctypes.c_byte * 64)]
        out = set()
        for w in self.windows():
            a = Attrs()
            if self.x.XGetWindowAttributes(self.dpy, w, ctypes.byref(a)) and a.map_state == 2:  # IsViewable
                out.add(w)
        return out

    def press(self, window, keysym):
        self.x.XRaiseWindow(self.dpy, window)
        self.x.XSetInputFocus(self.dpy, window, 2, 0)  # RevertToParent, CurrentTime
        self.x.XSync(self.dpy, 0)
        code = self.x.XKeysymToKeycode(self.dpy, keysym)
        self.t.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.t.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x.XFlush(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


class WindowSkillsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velto-window-skills-")
        cls.w = WindowSession(os.environ["VELTO_EXE"])
        cls.app_data = cls.w.write_store({"projects": [{"id": PROJECT_ID, "name": "skills", "path": cls.folder,
                                                        "machineId": "local", "color": "#7fb069"}],
                                          "settings": {"theme": "dark"}})
        cls.made = os.path.join(cls.app_data, "skills", MADE)
        os.makedirs(cls.made)
        with open(os.path.join(cls.made, "SKILL.md"), "w") as f:
            f.write("---\nname: %s\ndescription: Resume la semana del proyecto\n---\n\n# Informe semanal\n" % MADE)
        cls.w.open()
        cls.w.wait_for("return !!document.querySelector('.sidebar-footer-btn')", 30)
        cls.out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        os.makedirs(cls.out_dir, exist_ok=True)
        cls.keys = XKeys(cls.w.display)

    @classmethod
    def tearDownClass(cls):
        cls.keys.close()
        cls.w.close()
        subprocess.run(["rm", "-rf", cls.folder])

    def shot(self, name):
        path = os.path.join(self.out_dir, name)
        time.sleep(0.8 * SLOW)  # entrance animations, then the frame reaches the X screen
        self.w.root_shot(path)
        self.assertTrue(picture_has_content(path), path + " is one flat colour")
        return path

    def cards(self):
        return self.w.script("return [...document.querySelectorAll('.skill-card')].map(c => c.dataset.skillId)")

    def asked(self):
        if not os.path.exists(self.w.opener_log):
            return []
        with open(self.w.opener_log, encoding="utf-8") as f:
            return [line for line in f if line.startswith("message ")]

    def confirm_with(self, keysym):
        before = len(self.asked())
        windows = self.keys.shown()
        self.w.click("//button[@aria-label='Borrar la skill %s']" % MADE)
        self.assertTrue(wait_until(lambda: len(self.asked()) == before + 1), "the native dialog was asked")
        self.assertTrue(wait_until(lambda: len(self.keys.shown() - windows) == 1), "the dialog is on screen")
        dialog = (self.keys.shown() - windows).pop()
        if keysym == XKeys.ESCAPE:
            print("screenshot:", self.shot("velto-skills-confirm.png"))
        self.keys.press(dialog, keysym)
        self.assertTrue(wait_until(lambda: dialog not in self.keys.shown()), "the dialog closed")

    def test_section_in_both_themes_and_borrar_after_the_native_confirmation(self):
        self.w.click("//button[contains(., 'Ajustes') and contains(@class, 'sidebar-footer-btn')]")
        self.assertTrue(self.w.wait_for("return !!document.querySelector('[role=dialog][aria-label=Ajustes]')"))
        self.w.click("//nav[@aria-label='Secciones']/button[normalize-space(.)='Skills']")
        self.assertTrue(wait_until(lambda: self.cards() == ["stack-diagram", MADE]), self.cards())
        for label, theme in [("Claro", "light"), ("Oscuro", "dark")]:
            self.w.click("//nav[@aria-label='Secciones']/button[normalize-space(.)='Apariencia']")
            self.w.click("//*[@role='radiogroup']//button[@role='radio'][normalize-space(.)='%s']" % label)
            self.w.click("//nav[@aria-label='Secciones']/button[normalize-space(.)='Skills']")
            self.assertTrue(wait_until(lambda: self.cards() == ["stack-diagram", MADE]), self.cards())
            self.assertEqual(self.w.script("return document.querySelector('.app').getAttribute('data-theme')"), theme)
            print("screenshot:", self.shot("velto-skills-%s.png" % theme))

        # Escape closes the dialog as a refusal: the skill stays.
        self.confirm_with(XKeys.ESCAPE)
        time.sleep(0.3 * SLOW)
        self.assertEqual(self.cards(), ["stack-diagram", MADE])
        self.assertTrue(os.path.isdir(self.made))
        self.assertIn("«%s»" % MADE, self.asked()[-1])
        # Return takes the default button, "Borrar": the skill leaves the store and the section.
        self.confirm_with(XKeys.RETURN)
        self.assertTrue(wait_until(lambda: self.cards() == ["stack-diagram"]), self.cards())
        self.assertFalse(os.path.exists(self.made))
        self.assertTrue(self.w.wait_for(
            "return document.querySelector('.skills-section').textContent.includes('Todavía no hay ninguna.')"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
