"""One window per data folder, in the real window under Xvfb: a second
`velto` start on the same data folder brings the running window to the front
over the session bus and ends with 0; where there is no session bus, the lock
on the folder refuses it with a clear message. A start on another data folder
is not held up. Environment as for window_test.py."""

import fcntl
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import SLOW, WindowSession, wait_until  # noqa: E402

VELTO = os.environ["VELTO_EXE"]


def start_session_bus(folder):
    """A private dbus-daemon on a socket in `folder`: (process, address)."""
    address = "unix:path=" + os.path.join(folder, "bus")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address,
                            "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    bus.stdout.readline()  # printed once it listens
    return bus, address


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class OneWindowPerDataFolder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="velto-instance-")
        self.runtime = os.path.join(self.tmp, "runtime")  # no bus socket unless one is started
        os.makedirs(self.runtime, mode=0o700)
        self.bus = None
        self.others = []
        self.w = None

    def tearDown(self):
        for p in self.others:
            stop(p)
        if self.w:
            self.w.close()
        if self.bus:
            stop(self.bus)

    def open_window(self, env):
        self.w = WindowSession(VELTO, env_extra=env)
        self.w.open()
        self.w.wait_for("return document.readyState === 'complete' && !!window.__veltoReceive")
        return self.w

    def second_start(self, env, data_home):
        """`velto` started by hand, as a person would: the environment of the window but `data_home`."""
        full = dict(os.environ, DISPLAY=self.w.display, XDG_DATA_HOME=data_home, **env)
        full.pop("VELTO_WEBDRIVER_AUTOMATION", None)
        return subprocess.Popen([VELTO], env=full, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def presented(self):
        try:
            with open(self.w.opener_log, encoding="utf-8") as f:
                return f.read().count("present main")
        except FileNotFoundError:
            return 0

    def test_over_the_session_bus_the_running_window_comes_to_the_front(self):
        self.bus, address = start_session_bus(self.tmp)
        env = {"DBUS_SESSION_BUS_ADDRESS": address, "XDG_RUNTIME_DIR": self.runtime}
        w = self.open_window(env)
        second = self.second_start(env, w.data_home)
        out, err = second.communicate(timeout=60)
        self.assertEqual(second.returncode, 0, err)
        self.assertTrue(wait_until(lambda: self.presented() == 1), "the running window was not asked to come up")
        self.assertTrue(w.script("return !!window.__veltoReceive"), "the first window still answers")

        # Another data folder starts a window of its own, not held up by the first.
        other_home = os.path.join(self.tmp, "other-data")
        other = self.second_start(env, other_home)
        self.others.append(other)
        folder = os.path.join(other_home, "dev.velto.desktop")

        def folder_locked():
            if other.poll() is not None or not os.path.isdir(folder):
                return False
            fd = os.open(folder, os.O_RDONLY)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.flock(fd, fcntl.LOCK_UN)
                return False
            except BlockingIOError:
                return True
            finally:
                os.close(fd)

        self.assertTrue(wait_until(folder_locked, 30), "the start on another folder did not take it")
        time.sleep(1.0 * SLOW)
        self.assertIsNone(other.poll(), other.stderr.read() if other.poll() is not None else "")
        self.assertEqual(self.presented(), 1)

    def test_without_a_session_bus_the_lock_refuses_a_second_start(self):
        env = {"DBUS_SESSION_BUS_ADDRESS": "", "XDG_RUNTIME_DIR": self.runtime}
        w = self.open_window(env)
        second = self.second_start(env, w.data_home)
        out, err = second.communicate(timeout=60)
        self.assertEqual(second.returncode, 1, err)
        folder = os.path.join(w.data_home, "dev.velto.desktop")
        self.assertIn("Velto ya está abierto con la carpeta de datos " + folder, err)
        self.assertTrue(w.script("return !!window.__veltoReceive"), "the first window still answers")


if __name__ == "__main__":
    unittest.main(verbosity=2)
