"""The X screen as a person meets it, for the terminal benchmarks: keys pressed
through XTest, and the pixels of a part of the screen read back, so that
every terminal (velto's window, sakura, alacritty) is timed the same way,
from the key to what the screen shows."""

import ctypes
import ctypes.util
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the ones read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.POINTER(_XImage)
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
_x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

# An X error (a window gone meanwhile) is noted, not the end of the benchmark (Xlib's default exits).
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER.__class__]
_x11.XSetErrorHandler(_ERROR_HANDLER)

_ZPIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF
_NAMES = {"ctrl": "Control_L", "shift": "Shift_L", "return": "Return", "enter": "Return", " ": "space"}


class Screen:
    def __init__(self, display):
        self.d = _x11.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display)
        self.root = _x11.XDefaultRootWindow(self.d)
        screen = _x11.XDefaultScreen(self.d)
        self.size = (_x11.XDisplayWidth(self.d, screen), _x11.XDisplayHeight(self.d, screen))

    def close(self):
        if self.d:
            _x11.XCloseDisplay(self.d)
            self.d = None

    def grab(self, box):
        """The pixels of the box (x, y, width, height) as bytes."""
        x, y, w, h = box
        # Only what is on the screen (a window may reach past its edge).
        x, y = max(0, x), max(0, y)
        w, h = min(w, self.size[0] - x), min(h, self.size[1] - y)
        if w <= 0 or h <= 0:
            return b""
        img = _x11.XGetImage(self.d, self.root, x, y, w, h, _ALL_PLANES, _ZPIXMAP)
        if not img:
            return b""
        data = ctypes.string_at(img.contents.data, img.contents.bytes_per_line * img.contents.height)
        _x11.XFree(img.contents.data)
        _x11.XFree(img)
        return data

    def move(self, x, y):
        _xtst.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        _x11.XSync(self.d, 0)

    def click(self, x, y):
        self.move(x, y)
        _xtst.XTestFakeButtonEvent(self.d, 1, 1, 0)
        _xtst.XTestFakeButtonEvent(self.d, 1, 0, 0)
        _x11.XSync(self.d, 0)

    def key(self, combo):
        """Presses the keys of "ctrl+c" (or one key, "x") in order, releases them in reverse."""
        codes = []
        for name in combo.split("+") if len(combo) > 1 else [combo]:
            sym = _x11.XStringToKeysym(_NAMES.get(name, name).encode())
            code = _x11.XKeysymToKeycode(self.d, sym)
            if not code:
                raise ValueError("no key for " + name)
            codes.append(code)
        for c in codes:
            _xtst.XTestFakeKeyEvent(self.d, c, 1, 0)
        for c in reversed(codes):
            _xtst.XTestFakeKeyEvent(self.d, c, 0, 0)
        _x11.XFlush(self.d)

    def focus(self, following_pointer):
        """Gives the keyboard focus to the window under the pointer (X's own default with no
        window manager) or to no window at all, as when a person turns to another program."""
        pointer_root, none = 1, 0
        if following_pointer:
            _x11.XSetInputFocus(self.d, pointer_root, pointer_root, 0)
        else:
            _x11.XSetInputFocus(self.d, none, none, 0)
        _x11.XSync(self.d, 0)

    def type(self, text):
        for ch in text:
            self.key("return" if ch == "\n" else ch)

    def wait_change(self, box, before, timeout, step=0.001):
        """Seconds until the box differs from `before`, or None after `timeout`."""
        start = time.perf_counter()
        while time.perf_counter() - start < timeout:
            if self.grab(box) != before:
                return time.perf_counter() - start
            time.sleep(step)
        return None

    def wait_settled(self, box, quiet, timeout, step=0.01):
        """Polls the box until it has not changed for `quiet` seconds; the time.time() of its last change."""
        last = self.grab(box)
        changed = time.time()
        deadline = time.time() + timeout
        while time.time() < deadline:
            time.sleep(step)
            now = self.grab(box)
            if now != last:
                last, changed = now, time.time()
            elif time.time() - changed >= quiet:
                return changed
        return None
