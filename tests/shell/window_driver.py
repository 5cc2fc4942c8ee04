"""Starts Xvfb, WebKitWebDriver and velto's real window, and speaks the
WebDriver protocol (HTTP on 127.0.0.1) to it. Used by the window tests and
by the start-up benchmark."""

import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import traceback
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
import procs  # noqa: E402
from sealed import sealed_env  # noqa: E402
WRAPPER = os.path.join(HERE, "velto-automation.sh")
DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"

# Installed in the page by the tests: calls with ids from 900000 and channels
# from 900000 belong to the test; everything else still reaches the page.
HOOK = r"""
if (!window.__t || window.__t.receive !== window.__veltoReceive) {
  const orig = window.__veltoReceive;
  const t = window.__t = window.__t || { calls: new Map(), chans: {}, events: [], next: 900000 };
  t.receive = (m) => {
    if (m && typeof m.id === 'number' && m.id >= 900000) {
      const f = t.calls.get(m.id);
      if (f) { t.calls.delete(m.id); f(m); }
      return;
    }
    if (m && typeof m.channel === 'number' && m.channel >= 900000) {
      (t.chans[m.channel] = t.chans[m.channel] || []).push(m);
      return;
    }
    if (m && typeof m.event === 'string') t.events.push(m);
    if (orig) orig(m);
  };
  window.__veltoReceive = t.receive;
  t.invoke = (cmd, args) => new Promise((res) => {
    const id = t.next++;
    t.calls.set(id, res);
    window.webkit.messageHandlers.velto.postMessage(JSON.stringify({ id, cmd, args }));
  });
}
"""


# Collects the page's console (from when the session starts) for a failure's evidence.
CONSOLE_HOOK = r"""
if (!window.__veltoConsole) {
  const lines = window.__veltoConsole = [];
  const note = (kind, parts) => lines.length < 5000 && lines.push('[' + kind + '] ' + parts.map((p) => {
    try { return typeof p === 'string' ? p : JSON.stringify(p); } catch (e) { return String(p); }
  }).join(' '));
  for (const kind of ['log', 'info', 'warn', 'error', 'debug']) {
    const orig = console[kind].bind(console);
    console[kind] = (...parts) => { note(kind, parts); orig(...parts); };
  }
  window.addEventListener('error', (e) => note('pageerror', [e.message + ' ' + (e.filename || '') + ':' + (e.lineno || '')]));
  window.addEventListener('unhandledrejection', (e) => note('unhandledrejection', [String(e.reason)]));
}
"""

# Sessions open now: a failing test keeps their evidence (see keep_evidence).
LIVE = []


def _keeping_evidence(call):
    """Wraps a unittest step so that a failure in it keeps every open window's evidence first."""
    def run(self, *args):
        try:
            return call(self, *args)
        except unittest.SkipTest:
            raise
        except BaseException:
            # unittest trims this wrapper's frames from its report, and with them the
            # test's own line: print the whole traceback first.
            traceback.print_exc(file=sys.stderr)
            suite = os.path.splitext(os.path.basename(sys.argv[0]))[0]
            for w in list(LIVE):
                w.keep_evidence("%s.%s" % (suite, self.id().split(".", 1)[-1]))
            raise
    return run


# Every window suite imports this module; its test steps keep evidence on failure.
unittest.TestCase._callSetUp = _keeping_evidence(unittest.TestCase._callSetUp)
unittest.TestCase._callTestMethod = _keeping_evidence(unittest.TestCase._callTestMethod)


def png_parts(png_path):
    """The IHDR body and the joined, decompressed IDAT data of a PNG file."""
    with open(png_path, "rb") as f:
        data = f.read()
    pos, idat, header = 8, b"", b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    return header, zlib.decompress(idat)


def picture_has_content(png_path):
    """True when the PNG is not one flat colour (it is decoded by Python's zlib)."""
    header, raw = png_parts(png_path)
    width, height = struct.unpack(">II", header[:8])
    # The scanlines of a flat picture are all alike, whatever their filters.
    stride = len(raw) // height
    rows = {raw[y * stride:(y + 1) * stride] for y in range(height)}
    return width > 0 and len(rows) > 20


# One factor for every deadline of the window suites (VELTO_TEST_SLOW=3 on a
# slow or busy machine): waits end as soon as their condition holds, so only
# a failing run takes longer.
try:
    SLOW = max(1.0, float(os.environ.get("VELTO_TEST_SLOW") or 1))
except ValueError:
    SLOW = 1.0


def deadline_in(seconds):
    """The time.time() at which a wait of `seconds` (scaled by SLOW) gives up."""
    return time.time() + seconds * SLOW


def wait_until(check, timeout=10.0):
    """Polls `check` until it is true or `timeout` seconds (scaled) have passed; its last answer."""
    deadline = deadline_in(timeout)
    while not check() and time.time() < deadline:
        time.sleep(0.05)
    return check()


def uptime():
    """Seconds since boot, the clock of the kernel's log."""
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


def kernel_time(line):
    """The time of one dmesg line ("[  123.456789] text"), -1 when it has none."""
    try:
        return float(line[1:line.index("]")]) if line.startswith("[") else -1.0
    except ValueError:
        return -1.0


def read_text(path):
    """The file's text, or None when there is no such file."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WindowSession:
    """One velto window under a fresh Xvfb, driven over WebDriver."""

    def __init__(self, velto_exe, env_extra=None, screen="1440x900"):
        self.velto_exe = velto_exe
        self.screen = screen
        self.tmp = tempfile.mkdtemp(prefix="velto-window-")
        self.data_home = os.path.join(self.tmp, "data")
        self.opener_log = os.path.join(self.tmp, "opener.log")
        os.makedirs(self.data_home)
        self.env_extra = env_extra or {}
        self.xvfb = self.driver = self.driver_log = None
        self.session = None
        self.seen = []  # (pid, start, name) of the window's processes, for a failure's evidence

    # --- processes -----------------------------------------------------
    def start_display(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen + "x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        num = b""
        deadline = deadline_in(20)
        while not num.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            num += chunk
        os.close(r)
        if not num.strip():
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + num.decode().strip()

    def start_driver(self):
        self.port = free_port()
        # The window and its shells get a HOME and XDG folders of this session's
        # own and the system's PATH, never the machine user's settings.
        env = sealed_env(os.path.join(self.tmp, "sealed"))
        env.update({
            "DISPLAY": self.display,
            "VELTO_EXE": self.velto_exe,
            "XDG_DATA_HOME": self.data_home,
            "VELTO_OPENER_LOG": self.opener_log,
            # No accessibility bus: the tests drive the page over WebDriver.
            "NO_AT_BRIDGE": "1",
            # No session bus either (a suite that wants one names it in env_extra). Unset, GLib
            # starts one through dbus-launch on the X display while the web view is made, and
            # waits for it without a deadline: on a loaded machine the window then never came.
            "DBUS_SESSION_BUS_ADDRESS": "",
            # The page is painted on the CPU, as in velto's own start, and composited in GL (WebKit's
            # snapshot needs that). Painted on the GPU, WebKit's painting threads and its compositor
            # each draw with a GL context of their own through Mesa's software driver here, which
            # now and then crashes in one of them (the kernel logs "SkiaGPUWorker" or
            # "eadedCompositor ... segfault ... in swrast_dri.so"): the page is gone and the driver
            # ends the session "because of page crash or hang".
            "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1",
        })
        env.update(self.env_extra)
        self.driver_log = open(os.path.join(self.tmp, "driver.log"), "wb")
        self.driver = subprocess.Popen([DRIVER, "--port=%d" % self.port, "--host=127.0.0.1"], env=env,
                                       stdout=self.driver_log, stderr=subprocess.STDOUT)
        deadline = deadline_in(20)
        while time.time() < deadline:
            try:
                self.http("GET", "/status")
                return
            except (urllib.error.URLError, ConnectionError, OSError):
                time.sleep(0.05)
        raise RuntimeError("WebKitWebDriver did not answer")

    def open(self, loaded=True):
        """Starts everything and the WebDriver session (velto starts here); with `loaded`, waits
        until the page has read the stored workspace (its loading screen gone) as a person would."""
        self.started_uptime = uptime()
        try:
            self.start_display()
            self.start_driver()
            # The driver's own limit on a script's answer (30 s unless told) follows the suite's
            # factor like every other wait here.
            caps = {"capabilities": {"alwaysMatch": {
                "timeouts": {"script": int(30000 * SLOW)},
                "webkitgtk:browserOptions": {"binary": WRAPPER, "args": []}}}}
            value = self.start_session(caps)
            self.session = value["sessionId"]
        except BaseException:
            # Nothing of a window that did not come is left running; what it showed is kept.
            if self.xvfb:
                self.keep_evidence(os.path.splitext(os.path.basename(sys.argv[0]))[0] + ".open")
            self.close()
            raise
        LIVE.append(self)
        try:
            self.script(CONSOLE_HOOK)
        except RuntimeError:
            pass  # the page is not there yet: its console is not kept
        self.note_processes()
        if loaded:
            try:
                self.wait_for("return document.readyState === 'complete' && !!document.querySelector('.app')"
                              " && !document.querySelector('.loading-screen')", 60)
            except RuntimeError:
                pass  # a page that does not answer is the test's to find
        return self

    def start_session(self, caps):
        """POST /session. WebKitWebDriver picks a free port for the window's inspector server, which
        the window binds only as it starts; another window starting on the machine meanwhile may take
        it first, and then the session never comes (the window's output says "Failed to start remote
        inspector server"). Such a start is made again, with a new driver, up to three times."""
        for _ in range(3):
            answer = {}

            def post():
                try:
                    answer["value"] = self.http("POST", "/session", caps, timeout=120)
                except BaseException as e:  # noqa: BLE001 - handed to the caller
                    answer["error"] = e
            request = threading.Thread(target=post, daemon=True)
            request.start()
            while request.is_alive() and not self.inspector_port_taken():
                request.join(0.5)
            if not request.is_alive():
                if "error" in answer:
                    raise answer["error"]
                return answer["value"]
            self.stop_driver()
            self.start_driver()
        raise RuntimeError("the window's inspector port was taken at three starts")

    def inspector_port_taken(self):
        try:
            with open(self.driver_log.name, "rb") as f:
                return b"Failed to start remote inspector server" in f.read()
        except OSError:
            return False

    def stop_driver(self):
        """Ends a driver whose session did not come, and the window it started."""
        for pid, _ in self.window_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.driver.kill()
        self.driver.wait()
        self.driver_log.close()
        os.rename(self.driver_log.name, self.driver_log.name + ".%d" % self.driver.pid)

    def keep_evidence(self, name):
        """The X screen's picture, the page's console and the driver's log (with the
        window's own output) under <artifacts>/failures, named in the test's output."""
        out = os.path.join(os.environ.get("VELTO_ARTIFACT_DIR", "."), "failures")
        os.makedirs(out, exist_ok=True)
        base = os.path.join(out, name.replace("/", "-"))
        kept = []
        try:
            kept.append(self.root_shot(base + ".png"))
        except Exception as e:  # noqa: BLE001 - evidence is best effort
            print("no X-screen picture: %s" % e, file=sys.stderr)
        try:
            lines = (self.script("return window.__veltoConsole || ['(no console hook in this page)']")
                     if self.session else ["(no WebDriver session: the window did not come)"])
        except Exception as e:  # noqa: BLE001
            lines = ["(the page did not answer: %s)" % e]
        with open(base + ".console.txt", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        kept.append(base + ".console.txt")
        if self.driver_log:
            # The window's and its web process's stderr go there too.
            self.driver_log.flush()
            shutil.copyfile(self.driver_log.name, base + ".driver.log")
            kept.append(base + ".driver.log")
        with open(base + ".processes.txt", "w", encoding="utf-8") as f:
            f.write("\n".join(self.fate()) + "\n")
        kept.append(base + ".processes.txt")
        print("failure evidence kept: %s" % " ".join(kept), file=sys.stderr)

    def window_processes(self):
        """(pid, start) of each live velto this session's driver started (the driver's children)."""
        if not self.driver:
            return []
        found = []
        for pid in procs.pids():
            st = procs.stat_of(pid)
            if st.get("ppid") == self.driver.pid and st["state"] != "Z":
                found.append((pid, st["start"]))
        return found

    def note_processes(self):
        """Remembers the window and the WebKit processes it started, for fate()."""
        def name(pid):
            return procs.read(pid, "comm").decode(errors="replace").strip()
        windows = self.window_processes()
        ids = {pid for pid, _ in windows}
        found = [(pid, start, name(pid)) for pid, start in windows]
        for pid in procs.pids():
            st = procs.stat_of(pid)
            if st.get("ppid") in ids:
                found.append((pid, st["start"], name(pid)))
        self.seen += [p for p in found if p not in self.seen]

    def web_process(self):
        """The pid of the window's one web process."""
        web = [pid for pid, _, name in self.seen if name.startswith("WebKitWebProc")]
        assert len(web) == 1, self.seen
        return web[0]

    def fate(self):
        """What became of the processes note_processes() saw, and the kernel's lines since the
        session began (the signal of a crash, the OOM killer's choice), as text lines."""
        lines = []
        for pid, start, name in self.seen:
            st = procs.stat_of(pid)
            if st.get("start") != start:
                now = "ended"
            else:
                now = "ended, not yet reaped" if st["state"] == "Z" else "running (state %s)" % st["state"]
            lines.append("%s %d: %s" % (name, pid, now))
        if not lines:
            lines.append("(no process of the window was seen)")
        lines.append("kernel lines since the session began:")
        try:
            log = subprocess.run(["dmesg"], capture_output=True, text=True, timeout=10)
            if log.returncode != 0:
                lines.append("(dmesg: %s)" % log.stderr.strip())
            else:
                lines += [l for l in log.stdout.splitlines() if kernel_time(l) >= self.started_uptime] or ["(none)"]
        except (OSError, subprocess.TimeoutExpired) as e:
            lines.append("(dmesg: %s)" % e)
        return lines

    def close(self):
        if self in LIVE:
            LIVE.remove(self)
        windows = self.window_processes()
        if self.session:
            try:
                self.http("DELETE", "/session/" + self.session)
            except Exception:
                pass
            self.session = None
        for p in (self.driver, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        # A window ends with its X server; one held up before it reached it outlives both (the
        # driver leaves it running), so it is ended here.
        def alive(pid, start):
            st = procs.stat_of(pid)
            return st.get("start") == start and st["state"] != "Z"
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if not wait_until(lambda: not any(alive(*w) for w in windows), 5):
                for w in windows:
                    if alive(*w):
                        try:
                            os.kill(w[0], sig)
                        except ProcessLookupError:
                            pass
        if self.driver_log:
            self.driver_log.close()
            self.driver_log = None
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- protocol ------------------------------------------------------
    def http(self, method, path, body=None, timeout=60):
        """One WebDriver request; `timeout` seconds (scaled) for its answer."""
        timeout *= SLOW
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError("WebDriver %s %s: %s" % (method, path, e.read().decode(errors="replace")))

    def cmd(self, method, path, body=None):
        return self.http(method, "/session/%s%s" % (self.session, path), body)

    def script(self, code, *args):
        return self.cmd("POST", "/execute/sync", {"script": code, "args": list(args)})

    def async_script(self, code, *args):
        return self.cmd("POST", "/execute/async", {"script": code, "args": list(args)})

    def hook(self):
        self.script(CONSOLE_HOOK + HOOK)

    def invoke(self, cmd, args=None):
        """One call through the page's message handler; the raw answer object."""
        self.hook()
        return self.async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__t.invoke(arguments[0], arguments[1]).then(done);", cmd, args or {})

    def wait_for(self, code, timeout=15.0, *args):
        deadline = deadline_in(timeout)
        while True:
            v = self.script(code, *args)
            if v or time.time() > deadline:
                return v
            time.sleep(0.05)

    def find(self, xpath):
        """The WebDriver id of the first element at `xpath`."""
        return list(self.cmd("POST", "/element", {"using": "xpath", "value": xpath}).values())[0]

    def click(self, xpath):
        self.click_id(self.find(xpath))

    def click_id(self, element, timeout=10.0):
        """Clicks the element once it takes a click (it may still be coming in, or the loading
        screen may still be over it while the stored workspace is read)."""
        deadline = deadline_in(timeout)
        while True:
            try:
                return self.cmd("POST", "/element/%s/click" % element, {})
            except RuntimeError as e:
                if ("not interactable" not in str(e) and "click intercepted" not in str(e)) or time.time() > deadline:
                    raise
                time.sleep(0.05)

    def x_input(self, *args):
        """Real key presses and clicks at this session's X server (tests/shell/x_input.cpp)."""
        subprocess.run([os.environ["VELTO_X_INPUT"], *args], env=dict(os.environ, DISPLAY=self.display), check=True,
                       timeout=30)

    def standing_still(self, selector, timeout=15.0):
        """Waits for the entrance animations of the element at `selector` and inside it to end (a dialog
        grows in; on a busy machine that may come late), so that a click goes where its target then is."""
        return self.wait_for("return document.querySelector(arguments[0]).getAnimations({subtree: true})"
                             ".every(a => a.playState !== 'running' || a.effect.getComputedTiming().endTime === Infinity)",
                             timeout, selector)

    def choose_theme(self, label):
        """Picks the theme `label` ("Claro", "Oscuro") in the settings as a person does, then closes them with Escape."""
        self.click("//button[contains(., 'Ajustes') and contains(@class, 'sidebar-footer-btn')]")
        if not self.wait_for("return !!document.querySelector('.settings-dialog')", 5):
            raise AssertionError("the settings did not open")
        if not self.standing_still(".settings-dialog"):
            raise AssertionError("the settings' entrance did not end")
        self.click("//*[@role='radiogroup']//button[@role='radio'][normalize-space(.)='%s']" % label)
        self.settle(0.1)
        self.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": [
            {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})
        if not self.wait_for("return !document.querySelector('.settings-dialog')", 5):
            raise AssertionError("the settings stayed open")

    def set_size(self, width, height):
        """Gives the window this size (the page's width follows) at the top left of the X screen."""
        self.cmd("POST", "/window/rect", {"width": width, "height": height, "x": 0, "y": 0})
        if not self.wait_for("return window.innerWidth === %d" % width, 10):
            raise AssertionError("the window did not take %dx%d: %s" % (width, height, self.script("return [innerWidth, innerHeight]")))
        self.settle(0.3)

    def page_top(self):
        """Where the page begins on the X screen (the menu bar is above it)."""
        return self.invoke("plugin:window|inner_size")["ok"]["height"] - self.script("return window.innerHeight")

    def screen_point(self, selector):
        """The X screen point (x, y) at the middle of the first element at the CSS `selector`, wherever
        the window stands on the screen."""
        r = self.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                        "return [screenX + r.left + r.width / 2, screenY + r.top + r.height / 2];", selector)
        return int(r[0]), int(r[1] + self.page_top())

    def quit(self, how):
        """Closes the window as a person does: "ctrl+shift+q", or a click on its "close button"."""
        if how == "ctrl+shift+q":
            self.x_input("move", "600", "400")
            self.x_input("key", "ctrl+shift+q")
        else:
            # The window's close button sits over the sidebar's top strip, below the menu bar.
            top = self.invoke("plugin:window|inner_size")["ok"]["height"] - self.script("return window.innerHeight")
            self.x_input("click", "26", str(top + 23))

    def write_store(self, value):
        """Writes `value` as velto.json in the window's fresh data folder; returns that folder."""
        app_data = os.path.join(self.data_home, "dev.velto.desktop")
        os.makedirs(app_data, exist_ok=True)
        with open(os.path.join(app_data, "velto.json"), "w") as f:
            json.dump(value, f)
        return app_data

    def settle(self, seconds=1.0):
        """Waits for two painted frames, then `seconds` for the frame to reach the X screen."""
        self.async_script("const done = arguments[arguments.length - 1];"
                          "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(seconds)

    def root_shot(self, path):
        """The picture of the X screen into `path` (a WebDriver screenshot of this window is blank)."""
        subprocess.run([os.environ["VELTO_ROOT_SHOT"], path], env=dict(os.environ, DISPLAY=self.display),
                       check=True, timeout=30)
        return path

    def picture(self, name):
        """The X screen's picture as <artifacts>/<name> once the page has painted, checked to have
        content; its path is printed and answered."""
        out = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        os.makedirs(out, exist_ok=True)
        path = os.path.join(out, name)
        self.settle(0.8)
        self.root_shot(path)
        if not picture_has_content(path):
            raise AssertionError(path + " is one flat colour")
        print("screenshot:", path)
        return path

    def screenshot(self, path):
        png = base64.b64decode(self.cmd("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)
        return png
