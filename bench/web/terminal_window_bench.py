#!/usr/bin/env python3
"""Terminal output in the real velto window under Xvfb.

  terminal_window_bench.py <velto binary> [megabytes]

1. Throughput: `cat` of a text file of the given size (default 100 MB) in a
   terminal tab, from the Enter key to the marker printed after it on screen;
   then the same bytes handed to the same widget directly in the page (its
   channel's messages given to the page's receiver, past the core and the
   shell, as fast as the widget's flow control lets them in), from the first
   message to the marker on screen.
2. Echo while another terminal floods: with `yes` running in the left
   terminal, single keys typed into the right one; the time from the key
   event to the change of the right terminal's rows, p50 and p95; then
   Ctrl+C in the left one, and the time until its rows stop changing.
3. 20 terminals each holding a full scroll-back (12000 lines printed): the
   resident memory of velto and its WebKit processes."""

import json
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
from window_driver import WindowSession  # noqa: E402
from startup_bench import descendants  # noqa: E402

ROWS = ".tab-view:not([hidden]) [data-terminal-key='%s'] .xterm-rows"


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def send(w, key, text):
    el = w.cmd("POST", "/element", {"using": "css selector",
                                    "value": "[data-terminal-key='%s'] .xterm-helper-textarea" % key})
    w.cmd("POST", "/element/%s/value" % list(el.values())[0], {"text": text})


def wait_text(w, key, text, timeout=600):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if text in (w.script("const r = document.querySelector(arguments[0]); return r ? r.innerText : ''", ROWS % key) or ""):
            return True
        time.sleep(0.05)
    return False


def main():
    velto = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    folder = tempfile.mkdtemp(prefix="velto-term-bench-")
    big = os.path.join(folder, "big.txt")
    line = b"velto terminal throughput 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
    with open(big, "wb") as f:
        block = line * (1 << 14)
        written = 0
        while written < megabytes * 1_000_000:
            f.write(block)
            written += len(block)
    w = WindowSession(velto)
    app_data = os.path.join(w.data_home, "dev.velto.desktop")
    os.makedirs(app_data)
    pid = "11111111-1111-4111-8111-111111111111"
    with open(os.path.join(app_data, "velto.json"), "w") as f:
        json.dump({
            "projects": [{"id": pid, "name": "bench", "path": folder, "machineId": "local", "color": "#7fb069"}],
            "settings": {"theme": "dark", "shell": "/bin/sh"},
            "tabs": {"tabs": [{"key": "t1", "kind": "terminal", "projectId": pid},
                              {"key": "t2", "kind": "terminal", "projectId": pid}],
                     "layout": {"type": "split", "id": "s", "dir": "row", "sizes": [0.5, 0.5], "children": [
                         {"type": "group", "id": "g1", "keys": ["t1"], "active": "t1"},
                         {"type": "group", "id": "g2", "keys": ["t2"], "active": "t2"}]},
                     "activeGroupId": "g1"}}, f)
    try:
        w.open()
        for key in ("t1", "t2"):
            w.wait_for("return !!document.querySelector(arguments[0])", 30, ROWS % key)
        send(w, "t1", "echo ready-$((1+1))\ue007")
        wait_text(w, "t1", "ready-2", 30)

        # 1. Throughput
        w.script("""window.__bench = { channels: new Set() };
            const orig = window.__veltoReceive;
            window.__veltoReceive = (m) => { if (m && (typeof m.bytes === 'string' || m.raw instanceof Uint8Array)) window.__bench.channels.add(m.channel); orig(m); };
            document.querySelector("[data-terminal-key='t1'] .xterm-helper-textarea").addEventListener('keydown',
              (e) => { if (e.key === 'Enter') window.__bench.enter = performance.now(); }, true);""")
        send(w, "t1", "clear; cat big.txt; echo END-$((40+2))\ue007")
        ok = wait_text(w, "t1", "END-42")
        took = (w.script("return performance.now() - window.__bench.enter") or 0) / 1000
        print("throughput: %d MB in %.2f s (%.1f MB/s)%s" % (megabytes, took, megabytes / took if took else 0,
                                                            "" if ok else " (timed out)"))
        send(w, "t1", "clear\ue007")
        time.sleep(1)
        w.cmd("POST", "/timeouts", {"script": 600000})
        direct = w.async_script("""
            const done = arguments[arguments.length - 1];
            const [line, total] = [arguments[0], arguments[1]];
            const channel = [...window.__bench.channels][0];
            let text = ''; while (text.length < 8192) text += line;
            text = text.slice(0, 8192);
            const b64 = btoa(text);
            const rows = document.querySelector("[data-terminal-key='t1'] .xterm-rows");
            const start = performance.now();
            const obs = new MutationObserver(() => {
              if (rows.innerText.includes('END-42')) { obs.disconnect(); done(performance.now() - start); }
            });
            obs.observe(rows, { childList: true, subtree: true, characterData: true });
            // As fast as the widget takes them: it holds at most its backlog bound unparsed.
            (async () => {
              for (let sent = 0; sent < total; sent += 8192) {
                window.__veltoReceive({ channel, bytes: b64 });
                if (window.__veltoBacklog() !== '') await window.__veltoDrained(channel);
              }
              window.__veltoReceive({ channel, bytes: btoa('\\r\\nEND-42\\r\\n') });
            })();
        """, line.decode().replace("\n", "\r\n"), megabytes * 1_000_000)
        if direct:
            print("same widget, bytes handed to it in the page: %.2f s; through the core: %.2fx"
                  % (direct / 1000, took / (direct / 1000)))

        # 2. Echo in the right terminal while the left one floods
        send(w, "t1", "yes velto-flood\ue007")
        time.sleep(2)
        w.script("""const rows = document.querySelector(arguments[0]);
            const b = window.__bench; b.lat = []; b.down = null;
            document.querySelector("[data-terminal-key='t2'] .xterm-helper-textarea").addEventListener('keydown',
              () => { b.down = performance.now(); }, true);
            new MutationObserver(() => {
              if (b.down !== null) { b.lat.push(performance.now() - b.down); b.down = null; }
            }).observe(rows, { childList: true, subtree: true, characterData: true });""", ROWS % "t2")
        for i in range(60):
            send(w, "t2", "x")
            time.sleep(0.08)
        lat = sorted(w.script("return window.__bench.lat"))
        if lat:
            p95 = lat[min(len(lat) - 1, int(round(0.95 * (len(lat) - 1))))]
            print("echo while flooding: %d keys, p50 %.1f ms, p95 %.1f ms" % (len(lat), statistics.median(lat), p95))
        # Ctrl+C in the flooding terminal: the time until its rows stop changing.
        w.script("""const b = window.__bench; b.stopped = null; b.last = null;
            new MutationObserver(() => { b.last = performance.now(); }).observe(document.querySelector(arguments[0]),
              { childList: true, subtree: true, characterData: true });
            document.querySelector("[data-terminal-key='t1'] .xterm-helper-textarea").addEventListener('keydown',
              (e) => { if (e.key === 'c' && e.ctrlKey) b.stopped = performance.now(); }, true);""", ROWS % "t1")
        send(w, "t1", "\ue009c\ue000")
        time.sleep(5)
        stop = w.script("const b = window.__bench; return b.stopped === null || b.last === null ? null : b.last - b.stopped")
        if stop is not None:
            print("Ctrl+C in the flooding terminal: output stops after %.0f ms" % stop)

        # 3. Twenty terminals with a full scroll-back
        root = w.driver.pid
        for i in range(18):
            w.script("document.querySelector('.tab-actions .icon-btn').click()")
        w.wait_for("return document.querySelectorAll('.terminal-host').length >= 20", 60)
        keys = w.script("return [...document.querySelectorAll('.tab')].map(t => t.dataset.tabKey)")
        for key in keys:
            w.script("document.querySelector(\"[data-tab-key='\" + arguments[0] + \"']\").click()", key)
            w.wait_for("return !!document.querySelector(arguments[0])", 30, ROWS % key)
            send(w, key, "seq 1 12000; echo DONE-$((1+1))\ue007")
            wait_text(w, key, "DONE-2", 60)
        time.sleep(2)
        print("20 terminals with full scroll-back: velto and WebKit processes %.0f MiB resident"
              % (rss_kib(descendants(root)[1:]) / 1024))
    finally:
        w.close()
        os.remove(big)
        os.rmdir(folder)


if __name__ == "__main__":
    main()
