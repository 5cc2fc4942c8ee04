"""Terminals and the page's content security policy in the real velto window
under Xvfb, driven by WebKitWebDriver.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT."""

import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import SLOW, WindowSession, deadline_in, picture_has_content, wait_until  # noqa: E402

PROJECT_ID = "11111111-1111-4111-8111-111111111111"


class Recorder(http.server.BaseHTTPRequestHandler):
    """A remote server for the page: it only counts the requests it gets."""
    hits = []

    def do_GET(self):
        Recorder.hits.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.end_headers()

    def log_message(self, *args):
        pass


class WindowTerminalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velto-window-project-")
        cls.w = WindowSession(os.environ["VELTO_EXE"])
        cls.w.write_store({"projects": [{"id": PROJECT_ID, "name": "ventana", "path": cls.folder,
                                         "machineId": "local", "color": "#7fb069"}],
                           "settings": {"theme": "dark"}})
        cls.w.open()
        cls.w.wait_for("return document.readyState === 'complete' && !!document.querySelector('.project-row')", 30)
        cls.out_dir = os.environ.get("VELTO_ARTIFACT_DIR", ".")
        os.makedirs(cls.out_dir, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.w.close()
        subprocess.run(["rm", "-rf", cls.folder])

    def shot(self, name):
        path = os.path.join(self.out_dir, name)
        self.w.settle(1.0)
        self.w.root_shot(path)
        self.assertTrue(picture_has_content(path), path + " is one flat colour")
        return path

    def terminal_text(self):
        return self.w.script("const r = document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows');"
                             "return r ? r.innerText : '';")

    def type_into_terminal(self, text):
        w = self.w
        el = w.cmd("POST", "/element", {"using": "css selector",
                                        "value": ".tab-view:not([hidden]) .terminal-host .xterm-helper-textarea"})
        el_id = list(el.values())[0]
        w.cmd("POST", "/element/%s/value" % el_id, {"text": text})

    def test_1_terminal_runs_a_command_and_ends_with_its_tab(self):
        w = self.w
        self.assertEqual(w.script("return document.querySelector('.project-row .item-label').textContent"), "ventana")
        # The project row opens a chat tab; its tab bar's "+" opens a terminal in the project.
        w.script("document.querySelector('.project-row').click()")
        w.wait_for("return !!document.querySelector('.tab-actions .icon-btn')")
        w.script("document.querySelector('.tab-actions .icon-btn').click()")
        self.assertTrue(w.wait_for("return !!document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows')", 15))
        w.hook()
        pid_file = os.path.join(self.folder, "shell.pid")
        self.type_into_terminal("echo $$ > shell.pid; echo velto-$((6*7))\ue007")
        deadline = deadline_in(15)
        while "velto-42" not in self.terminal_text() and time.time() < deadline:
            time.sleep(0.1)
        self.assertIn("velto-42", self.terminal_text())
        with open(pid_file) as f:
            pid = int(f.read().strip())
        self.assertTrue(os.path.exists("/proc/%d" % pid))
        path = self.shot("velto-terminal.png")
        print("screenshot:", path)

        w.script("document.querySelector('.tab.active[data-kind=terminal] .tab-close').click()")
        self.assertTrue(w.wait_for("return window.__t.events.some(e => e.event === 'pty-exit')", 10))
        deadline = deadline_in(5)
        while os.path.exists("/proc/%d" % pid) and time.time() < deadline:
            time.sleep(0.05)
        self.assertFalse(os.path.exists("/proc/%d" % pid), "the shell is gone with its tab")
        self.assertEqual(w.script("return document.querySelectorAll('.terminal-host').length"), 0)

    def test_2_flooding_terminal_keeps_the_page_live_and_stops_at_ctrl_c(self):
        w = self.w
        w.script("document.querySelector('.tab-actions .icon-btn').click()")
        self.assertTrue(w.wait_for("return !!document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows')", 15))
        w.hook()
        w.script("window.__t.bytes = 0; window.__t.busySeen = false; window.__t.slowest = 0;"
                 "const orig = window.__t.receive; window.__veltoReceive = window.__t.receive = (m) => {"
                 "  if (m && m.raw instanceof Uint8Array) window.__t.bytes += m.raw.byteLength;"
                 "  else if (m && typeof m.bytes === 'string') window.__t.bytes += m.bytes.length * 3 / 4;"
                 "  if (window.__veltoBacklog() !== '') window.__t.busySeen = true;"
                 "  orig(m); };"
                 "let last = performance.now(); window.__t.ticker = setInterval(() => {"
                 "  const now = performance.now(); window.__t.slowest = Math.max(window.__t.slowest, now - last); last = now; }, 10);")
        # Each line clears to its end (CSI K), so none of it can be left out unseen: all of it is parsed.
        pid_file = os.path.join(self.folder, "flood-shell.pid")
        self.type_into_terminal("echo $$ > flood-shell.pid; yes \"$(printf 'velto-flood\\033[K')\"\ue007")
        # Bounds are loose on purpose: the suite shares the machine with others; speed is the benchmark's
        # (at a load of 40, 17 MB came in the first minute).
        deadline = deadline_in(180)
        while w.script("return window.__t.bytes") < 20e6 and time.time() < deadline:
            time.sleep(0.2)
        received = w.script("return window.__t.bytes")
        self.assertGreater(received, 20e6, "the flood reaches the page")
        # The page answers scripts at once while the flood goes on. Its stalls are the benchmark's; here
        # only a page that froze fails, with the suite's factor for a busy machine (at SLOW=3 beside
        # stress-ng --cpu 24 the longest stall was 6.4 s, with the prompt back 25 s after Ctrl+C).
        frozen = 5.0 * SLOW
        started = time.time()
        self.assertEqual(w.script("return 1 + 1"), 2)
        self.assertLess(time.time() - started, frozen)
        flood_stall = w.script("const s = window.__t.slowest; window.__t.slowest = 0; return s")
        self.assertTrue(w.script("return window.__t.busySeen"), "the widget asked the shell to hold output back")
        # Ctrl+C, pressed as a person does (a key at the X server), reaches the program at once and
        # ends it. The page's writes to the terminal are kept in order, to tell a key that never became
        # a Ctrl+C from a stop that did not end the program.
        w.script(r"""const h = window.webkit.messageHandlers.velto; const send = h.postMessage.bind(h);
            window.__t.writes = [];
            h.postMessage = (line) => {
              if (line.includes('"pty_write"')) window.__t.writes.push(line.includes('\\u0003') ? 'Ctrl+C' : 'text');
              send(line); };""")
        with open(pid_file) as f:
            shell = f.read().strip()
        flooding = lambda: subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True).stdout.split()
        self.assertTrue(flooding(), "yes runs under the terminal's shell")
        w.x_input("key", "ctrl+c")
        stopped = time.time()
        self.assertTrue(wait_until(lambda: not flooding(), 30), "yes still runs after Ctrl+C; the page wrote %r"
                        % w.script("return window.__t.writes"))
        # Typed only once the program has ended: a line typed while it runs is dropped with the rest of
        # the terminal's input when the interrupt reaches it after the line (the X key and the driver's
        # typing take two roads to the page).
        self.type_into_terminal("echo after-$((40+2))\ue007")
        # What was read ahead before the stop is drawn first: on a busy machine that takes a while
        # (each line is parsed; at a load of 40 on 8 cores over half a minute).
        deadline = deadline_in(120)
        while "after-42" not in self.terminal_text() and time.time() < deadline:
            time.sleep(0.05)
        if "after-42" not in self.terminal_text():
            before = w.script("return window.__t.bytes")
            time.sleep(5)
            self.fail("no prompt after Ctrl+C: the page wrote %r; %d bytes came in the last 5 s; channels held "
                      "back: %r" % (w.script("return window.__t.writes"), w.script("return window.__t.bytes") - before,
                                    w.script("return window.__veltoBacklog()")))
        drain_stall = w.script("return window.__t.slowest")
        print("flood: %.0f MB reached the page; prompt back %.2f s after Ctrl+C; longest page stall %.0f ms in "
              "the flood, %.0f ms after it" % (received / 1e6, time.time() - stopped, flood_stall, drain_stall))
        self.assertLess(max(flood_stall, drain_stall), frozen * 1000, "the page's timers kept running")
        w.script("clearInterval(window.__t.ticker)")
        w.script("document.querySelector('.tab.active[data-kind=terminal] .tab-close').click()")

    def test_3_views_work_under_the_policy(self):
        w = self.w
        w.script("window.__violations = [];"
                 "document.addEventListener('securitypolicyviolation', (e) => window.__violations.push("
                 "  e.violatedDirective + ' ' + e.blockedURI));")
        # A chat tab, the brain and a terminal are drawn without breaking the policy.
        w.script("document.querySelector('.project-row').click()")
        w.script("[...document.querySelectorAll('.sidebar-footer-btn')].find(b => b.textContent.includes('Dezivaz')).click()")
        w.script("document.querySelector('.tab-actions .icon-btn').click()")
        self.assertTrue(w.wait_for("return !!document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows')", 15))
        time.sleep(1.5)
        self.shot("velto-views-under-policy.png")
        self.assertEqual(w.script("return window.__violations"), [])

    def test_4_policy_refuses_inline_script_eval_and_remote_images(self):
        w = self.w
        Recorder.hits = []
        server = http.server.HTTPServer(("127.0.0.1", 0), Recorder)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            got = w.async_script("""
                const done = arguments[arguments.length - 1];
                const port = arguments[0];
                const out = { violations: [] };
                document.addEventListener('securitypolicyviolation', (e) => out.violations.push(e.violatedDirective));
                (async () => {
                  const r = await fetch('/index.html');
                  out.policy = r.headers.get('content-security-policy');
                  const css = document.querySelector('link[rel=stylesheet]');
                  out.cssPolicy = css ? (await fetch(css.getAttribute('href'))).headers.get('content-security-policy') : null;
                  const s = document.createElement('script');
                  s.textContent = 'window.__inlineRan = true;';
                  document.body.appendChild(s);
                  try { out.evalRan = eval('1 + 1') === 2; } catch (e) { out.evalRan = false; }
                  try { out.fnRan = new Function('return 2')() === 2; } catch (e) { out.fnRan = false; }
                  out.image = await new Promise((ok) => {
                    const img = new Image();
                    img.onload = () => ok('loaded');
                    img.onerror = () => ok('refused');
                    img.src = 'http://127.0.0.1:' + port + '/remote.png';
                    document.body.appendChild(img);
                  });
                  try { await fetch('http://127.0.0.1:' + port + '/data'); out.fetch = 'done'; } catch (e) { out.fetch = 'refused'; }
                  await new Promise((ok) => setTimeout(ok, 300));
                  out.inlineRan = !!window.__inlineRan;
                  return out;
                })().then(done, (e) => done({ error: String(e) }));""", server.server_address[1])
        finally:
            server.shutdown()
        self.assertNotIn("error", got)
        policy = got["policy"] or ""
        self.assertIn("script-src 'self'", policy)
        self.assertIn("default-src 'self'", policy)
        self.assertEqual(got["cssPolicy"], policy, "every page response carries the policy")
        self.assertFalse(got["inlineRan"], got)
        self.assertFalse(got["evalRan"], got)
        self.assertFalse(got["fnRan"], got)
        self.assertEqual(got["image"], "refused")
        self.assertEqual(got["fetch"], "refused")
        self.assertEqual(Recorder.hits, [], "the remote server was never asked")
        self.assertTrue(any(v.startswith("script-src") for v in got["violations"]), got["violations"])
        self.assertTrue(any(v.startswith("img-src") for v in got["violations"]), got["violations"])

    def test_5_closed_terminals_are_given_back(self):
        w = self.w
        # Terminals that lived through collections of the page's script heap
        # are freed only by a whole one: the page asks the web process for it
        # after closing them, rather than wait for the engine's own.
        self.assertEqual(w.script("return typeof window.__veltoReleaseMemory"), "function")
        w.script("window.__freed = new Set();"
                 "window.__watch = new FinalizationRegistry((what) => window.__freed.add(what));")
        w.script("document.querySelector('.project-row').click()")
        hosts = w.script("return document.querySelectorAll('.terminal-host').length")
        rounds = 6
        for i in range(rounds):
            w.script("document.querySelector('.tab-actions .icon-btn').click()")
            self.assertTrue(w.wait_for("return document.querySelectorAll('.terminal-host').length === arguments[0]"
                                       " && !!document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows')",
                                       15, hosts + i + 1))
            self.assertTrue(w.wait_for("const r = document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows');"
                                       "return r.innerText.trim() !== ''", 15))
            w.script("const host = document.querySelector('.tab-view:not([hidden]) .terminal-host');"
                     "window.__watch.register(host, 'host ' + arguments[0]);"
                     "window.__watch.register(host.querySelector('.xterm-rows').firstElementChild, 'row ' + arguments[0]);", i)
        # Garbage made while they are open: the young collections it brings on make them old objects.
        w.script("const ring = new Array(1000); for (let i = 0; i < 3e6; i++) ring[i % 1000] = [i]; return ring.length")
        for i in range(rounds):
            w.script("document.querySelector('.tab.active[data-kind=terminal] .tab-close').click()")
            self.assertTrue(w.wait_for("return document.querySelectorAll('.terminal-host').length === arguments[0]",
                                       15, hosts + rounds - i - 1))
        freed = w.wait_for("return window.__freed.size === arguments[0]", 30, 2 * rounds)
        self.assertTrue(freed, "kept after closing: %s" % sorted(
            set(w.script("return [...Array(arguments[0]).keys()].flatMap((i) => ['host ' + i, 'row ' + i])", rounds))
            - set(w.script("return [...window.__freed]"))))
        # The engine has been asked for its warm-up memory back too: the page
        # still opens a terminal after it, and the terminal still runs what is typed.
        w.script("document.querySelector('.tab-actions .icon-btn').click()")
        self.assertTrue(w.wait_for("const r = document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows');"
                                   "return !!r && r.innerText.trim() !== ''", 15))
        self.type_into_terminal("echo after-$((6*7))\ue007")
        self.assertTrue(wait_until(lambda: "after-42" in self.terminal_text(), 15), self.terminal_text())

    def test_6_output_of_many_deliveries_arrives_byte_for_byte_in_order(self):
        w = self.w
        # Some 3 MB of lines with characters of two and three bytes, which the
        # terminal's reads cut anywhere: the lines in sight are whole and follow on.
        w.script("document.querySelector('.tab-actions .icon-btn').click()")
        self.assertTrue(w.wait_for("const r = document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows');"
                                   "return !!r && r.innerText.trim() !== ''", 15))
        self.type_into_terminal("clear; awk 'BEGIN { for (i = 1; i <= 200000; i++) printf \"l\\303\\255nea %d \\342\\234\\223\\n\", i;"
                                " print \"fin-\" 6*7 }'\ue007")
        self.assertTrue(wait_until(lambda: "fin-42" in self.terminal_text(), 90), self.terminal_text()[-500:])
        lines = [line for line in self.terminal_text().splitlines() if line.startswith("l\u00ednea ")]
        self.assertGreater(len(lines), 20, self.terminal_text())
        first = int(lines[0].split()[1])
        self.assertEqual(lines, ["l\u00ednea %d \u2713" % n for n in range(first, first + len(lines))])
        self.assertEqual(first + len(lines) - 1, 200000)
        w.script("document.querySelector('.tab.active[data-kind=terminal] .tab-close').click()")

    def test_7_column_switch_and_reverse_video_as_xterm_draws_them(self):
        w = self.w
        w.script("document.querySelector('.project-row').click()")
        self.assertTrue(w.wait_for("return !!document.querySelector('.tab-actions .icon-btn')"))
        w.script("document.querySelector('.tab-actions .icon-btn').click()")
        self.assertTrue(w.wait_for("const r = document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows');"
                                   "return !!r && r.innerText.trim() !== ''", 15))
        # Allowed, the switch to 132 columns clears the screen and sends the cursor home.
        self.type_into_terminal("seq 1 30 | sed 's/^/fila-/'; printf '\\033[?40h\\033[?3h'; echo listo-$((6*7))\ue007")
        self.assertTrue(wait_until(lambda: "listo-42" in self.terminal_text(), 15), self.terminal_text())
        text = self.terminal_text()
        self.assertNotIn("fila-", text)
        self.assertEqual(text.strip().splitlines()[0].strip(), "listo-42", text)
        self.shot("velto-terminal-132.png")
        # Whole-screen reverse video: the default colours trade places, and back.
        background = ("return getComputedStyle(document.querySelector("
                      "'.tab-view:not([hidden]) .terminal-host .xterm-scrollable-element')).backgroundColor")
        self.assertEqual(w.script(background), "rgb(22, 24, 29)")
        self.type_into_terminal("printf '\\033[?5h'; echo al-reves\ue007")
        self.assertTrue(w.wait_for(background + " === 'rgb(215, 218, 224)'", 10))
        self.shot("velto-terminal-reverse.png")
        self.type_into_terminal("printf '\\033[?5l'\ue007")
        self.assertTrue(w.wait_for(background + " === 'rgb(22, 24, 29)'", 10))
        # The light theme's colours trade places the same way.
        w.choose_theme("Claro")
        self.assertTrue(w.wait_for(background + " !== 'rgb(22, 24, 29)'", 10))
        light = w.script(background)
        self.type_into_terminal("printf '\\033[?5h'\ue007")
        self.assertTrue(w.wait_for(background + " !== arguments[0]", 10, light))
        self.shot("velto-terminal-reverse-light.png")
        self.type_into_terminal("printf '\\033[?5l'\ue007")
        self.assertTrue(w.wait_for(background + " === arguments[0]", 10, light))
        w.choose_theme("Oscuro")
        w.script("document.querySelector('.tab.active[data-kind=terminal] .tab-close').click()")


if __name__ == "__main__":
    unittest.main(verbosity=2)

