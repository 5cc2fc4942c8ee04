#!/usr/bin/env python3
"""The real velto window at rest and after many terminals, under Xvfb.

  rest_window_bench.py <velto binary> [--against OTHER_VELTO] [--rounds N] [part ...]

Parts (all by default):
  views     CPU time of velto and its WebKit processes summed over 10 s in
            each view after 30 s without input (VELTO_BENCH_IDLE seconds), with
            the busiest threads; the chat start screen and a focused terminal
            also with the window's keyboard focus given away; beside sakura (a
            VTE terminal, one tab) measured the same way. velto's normal start
            (no compositing; the driven window gets it through WebKit's own
            variable); VELTO_BENCH_GL=1 adds the window as the WebDriver starts
            it, composited in GL.
  restored  velto.json with 30 terminal tabs: start, show each tab once,
            then the CPU over 10 s at rest; the same for 30 terminals opened
            one by one with the "+" button.
  cycles    300 times "Otra terminal en ..." then "Cerrar terminal", in velto's
            normal start and with GPU compositing on: resident and private
            dirty memory of the web process before, every 100 cycles, and after
            a minute at rest. With `--against OTHER_VELTO` (an earlier build,
            its desktop library beside it) both builds run, in alternating
            rounds (`--rounds N`, 1 by default).
  many      20 terminals each holding a full scroll-back (12000 lines printed), velto
            beside sakura (a VTE terminal, 20 tabs, the same scroll-back) in
            alternating rounds: resident and proportional memory."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
from window_driver import WindowSession  # noqa: E402
from startup_bench import descendants, end_process, stat_ticks  # noqa: E402
from terminal_window_bench import ROWS, wait_text  # noqa: E402
from xscreen import Screen  # noqa: E402

# The window as the WebDriver starts it composites on the GPU path; velto's own
# start turns compositing off, which WebKit's variable gives the driven window too.
MODES = [("GPU compositing on", {}), ("normal start (no compositing)", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})]
TICK = os.sysconf("SC_CLK_TCK")
PID = "11111111-1111-4111-8111-111111111111"


def cpu_ticks(pids):
    """utime + stime of each process, by pid."""
    ticks = {pid: stat_ticks(pid) for pid in pids}
    return {pid: t for pid, t in ticks.items() if t is not None}


def name_of(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def window_pids(root):
    """velto and its WebKit processes below `root` (the driver, the wrapper shell or velto itself)."""
    return [p for p in descendants(root) if name_of(p) in ("velto", "WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces")]


def rest_cpu(root, seconds=10.0):
    """Percent of one core used by the window's processes over `seconds`, summed, and by process name."""
    pids = window_pids(root)
    a = cpu_ticks(pids)
    time.sleep(seconds)
    b = cpu_ticks(pids)
    per = {}
    for pid in b:
        per[name_of(pid)] = per.get(name_of(pid), 0) + b[pid] - a.get(pid, b[pid])
    pct = {k: 100.0 * v / TICK / seconds for k, v in per.items()}
    return sum(pct.values()), pct


def status_kib(pids, field):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith(field + ":"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def rollup_kib(pids, field):
    """One field of the processes' smaps_rollup ("Pss", "Private_Dirty"), summed, in KiB."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith(field + ":"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def pss_kib(pids):
    return rollup_kib(pids, "Pss")


def terminal_store(folder, keys):
    return {"projects": [{"id": PID, "name": "bench", "path": folder, "machineId": "local", "color": "#7fb069"}],
            "settings": {"theme": "dark", "shell": "/bin/sh"},
            "tabs": {"tabs": [{"key": k, "kind": "terminal", "projectId": PID} for k in keys],
                     "layout": {"type": "group", "id": "g1", "keys": keys, "active": keys[0]},
                     "activeGroupId": "g1"}}


def show_tab(w, key):
    w.wait_for("return !!document.querySelector(\"[data-tab-key='\" + arguments[0] + \"']\")", 30, key)
    w.script("document.querySelector(\"[data-tab-key='\" + arguments[0] + \"']\").click()", key)
    w.wait_for("return !!document.querySelector(arguments[0])", 30, ROWS % key)


def fmt(total, per):
    return "%.1f %% (%s)" % (total, ", ".join("%s %.1f" % kv for kv in sorted(per.items())))


def part_restored(velto, folder):
    for mode, env in MODES:
        restored(velto, folder, mode, env)


def restored(velto, folder, mode, env):
    keys = ["t%d" % i for i in range(30)]
    w = WindowSession(velto, env_extra=env)
    w.write_store(terminal_store(folder, keys))
    try:
        w.open()
        for key in keys:
            show_tab(w, key)
            time.sleep(0.2)
        show_tab(w, keys[0])
        time.sleep(5)
        print(mode + ", restored workspace, 30 terminal tabs, each shown once, at rest: " + fmt(*rest_cpu(w.driver.pid)))
    finally:
        w.close()
    w = WindowSession(velto, env_extra=env)
    w.write_store(terminal_store(folder, keys[:1]))
    try:
        w.open()
        show_tab(w, keys[0])
        for _ in range(29):
            w.script("document.querySelector(\"button[title^='Otra terminal en']\").click()")
            time.sleep(0.2)
        w.wait_for("return document.querySelectorAll('.terminal-host').length >= 30", 60)
        time.sleep(5)
        print(mode + ", 30 terminals opened live, at rest: " + fmt(*rest_cpu(w.driver.pid)))
    finally:
        w.close()


CHAT_STANDINS = os.path.join(HERE, "..", "..", "tests", "standins", "chat")


def vault_with_notes(folder):
    vault = os.path.join(folder, "vault")
    os.makedirs(os.path.join(vault, "Global"), exist_ok=True)
    for i in range(40):
        with open(os.path.join(vault, "Global", "Idea %d.md" % i), "w", encoding="utf-8") as f:
            f.write("# Idea %d\nVer [[Idea %d]] y [[Idea %d]].\n" % (i, (i + 1) % 40, (i * 7 + 3) % 40))
    return vault


def views_store(folder, vault, tabs):
    store = terminal_store(folder, ["v"])
    store["settings"]["brain"] = {"vault": vault}
    store["tabs"]["tabs"] = [dict(t, projectId=PID) for t in tabs] if tabs else []
    if tabs:
        store["tabs"]["layout"]["keys"] = [t["key"] for t in tabs]
        store["tabs"]["layout"]["active"] = tabs[0]["key"]
    else:
        del store["tabs"]
    return store


# How long nothing is given to the window before a view is measured (30 s, as a person who has
# turned away); VELTO_BENCH_IDLE shortens it for a quick look.
IDLE = float(os.environ.get("VELTO_BENCH_IDLE", "30"))


def thread_ticks(pids):
    """utime + stime of every thread of the processes, by (process name, thread name, tid)."""
    out = {}
    for pid in pids:
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            try:
                with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                    text = f.read()
            except OSError:
                continue
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text[text.rindex(")") + 2:].split()
            out[(name_of(pid), name, tid)] = int(fields[11]) + int(fields[12])
    return out


def children_ticks(pids):
    """cutime + cstime of the processes: the programs they started that have ended (the agent scan's `ps`)."""
    return sum(stat_ticks(pid, children=True) or 0 for pid in pids)


def rest_cpu_threads(root, seconds=10.0):
    """As rest_cpu, with the busiest threads (% of one core) beside it; the programs velto started and
    that ended meanwhile are counted apart, as "ended children"."""
    pids = window_pids(root)
    ta, ca = thread_ticks(pids), children_ticks(pids)
    total = rest_cpu(root, seconds)
    tb, cb = thread_ticks(pids), children_ticks(pids)
    busy = sorted(((100.0 * (v - ta.get(k, v)) / TICK / seconds, k) for k, v in tb.items()), reverse=True)
    children = 100.0 * (cb - ca) / TICK / seconds
    return total, [(pct, "%s/%s" % (k[0], k[1])) for pct, k in busy if pct >= 0.1][:6] + [(children, "ended children")]


def fmt_threads(busy):
    return "; busiest threads: " + (", ".join("%s %.1f" % (n, p) for p, n in busy) if busy else "none at 0.1 % or more")


def driven_views(w, screen):
    """Walks the views in the driven window, yielding each view's name once it is shown and settled."""
    w.wait_for("return document.readyState === 'complete' && !!document.querySelector('.project-row')", 30)
    yield "frame (no tab)"
    w.script("document.querySelector('.project-row').click()")
    w.wait_for("return !!document.querySelector('.chat-view .start-screen .mascot')", 15)
    # A person's click in the composer, through X, as the last input before the rest.
    screen.click(*w.screen_point(".chat-view .composer-text"))
    yield "chat start screen with the mascot"
    screen.focus(False)
    yield "chat start screen with the mascot, window without focus"
    screen.focus(True)
    el = w.cmd("POST", "/element", {"using": "css selector", "value": ".chat-view .composer-text"})
    w.cmd("POST", "/element/%s/value" % list(el.values())[0], {"text": "hola\ue007"})
    w.wait_for("return !!document.querySelector('.chat-view[data-status=idle] .item-result')", 30)
    w.script("document.activeElement && document.activeElement.blur()")
    yield "chat transcript"
    w.script("document.querySelector(\"button[title^='Otra terminal en']\").click()")
    w.wait_for("return !!document.querySelector('.tab-view:not([hidden]) .xterm-rows')", 30)
    w.script("document.querySelector('.tab-view:not([hidden]) .xterm-helper-textarea').focus()")
    screen.click(*w.screen_point(".tab-view:not([hidden]) .xterm-rows"))
    yield "terminal, focused"
    screen.focus(False)
    yield "terminal, focused, window without focus"
    screen.focus(True)
    w.click("//aside[contains(@class,'sidebar')]//button[contains(., 'Dezivaz')]")
    w.wait_for("return document.querySelectorAll('.note-row').length >= 10", 15)
    yield "brain list"
    w.click("//button[normalize-space(.)='Nueva nota']")
    w.wait_for("return !!document.querySelector('textarea[aria-label=\"Contenido de la nota\"]')", 10)
    w.script("document.activeElement && document.activeElement.blur()")
    yield "brain editor"
    w.click("//button[normalize-space(.)='Grafo']")
    w.wait_for("return !!window.__veltoGraph && !window.__veltoGraph.running", 30)
    yield "graph, settled"
    w.click("//button[contains(., 'Ajustes') and contains(@class, 'sidebar-footer-btn')]")
    w.wait_for("return !!document.querySelector('[role=dialog][aria-label=Ajustes]')", 10)
    yield "settings dialog"


def sakura_rest(folder):
    """sakura (VTE) with one tab running /bin/sh on its own Xvfb: % of one core over 10 s after IDLE s."""
    w = WindowSession("/bin/true")
    try:
        w.start_display()
        config = os.path.join(folder, "sakura-config")
        os.makedirs(config, exist_ok=True)
        env = dict(os.environ, DISPLAY=w.display, XDG_CONFIG_HOME=config, SHELL="/bin/sh", HOME=folder)
        env.pop("WAYLAND_DISPLAY", None)
        proc = subprocess.Popen(["sakura"], env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(IDLE)
            pids = descendants(proc.pid)
            a = cpu_ticks(pids)
            time.sleep(10)
            b = cpu_ticks(pids)
            return 100.0 * sum(b[p] - a.get(p, b[p]) for p in b) / TICK / 10
        finally:
            end_process(proc)
    finally:
        w.close()


def part_views(velto, folder):
    """Each view after IDLE s without input, velto's normal start; VELTO_BENCH_GL=1 adds the window
    as the WebDriver starts it (composited in GL)."""
    only = os.environ.get("VELTO_BENCH_VIEWS")  # names of the views to measure, comma-separated
    vault = vault_with_notes(folder)
    home = os.path.join(folder, "home")
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, ".profile"), "w") as f:
        f.write('PATH="%s:$PATH"; export PATH\n' % os.path.abspath(CHAT_STANDINS))
    modes = MODES[::-1] if os.environ.get("VELTO_BENCH_GL") else MODES[1:]
    figures = {}
    if shutil.which("sakura"):
        figures["sakura, one tab with /bin/sh"] = sakura_rest(folder)
        print("sakura, one tab with /bin/sh, after %.0f s at rest: %.1f %%" % (IDLE, figures["sakura, one tab with /bin/sh"]),
              flush=True)
    else:
        print("sakura is not installed (apt-get install sakura): velto alone")
    for mode, env in modes:
        w = WindowSession(velto, env_extra=dict(env, HOME=home, SHELL="/bin/sh"))
        w.write_store(views_store(folder, vault, []))
        try:
            w.open()
            screen = Screen(w.display)
            try:
                for view in driven_views(w, screen):
                    if only and not any(o in view for o in only.split(",")):
                        continue
                    focused = w.script("return document.hasFocus()")
                    time.sleep(IDLE)
                    total, busy = rest_cpu_threads(w.driver.pid)
                    figures["%s, %s" % (mode, view)] = total[0]
                    moving = w.script("return document.getAnimations().filter((a) => a.playState === 'running')"
                                      ".map((a) => (a.animationName || 'script') + ' on .'"
                                      " + String((a.effect && a.effect.target && a.effect.target.className) || '?')"
                                      ".split(' ')[0]).slice(0, 6)")
                    print("%s, %s (page focused: %s), after %.0f s at rest: %s%s; running animations: %s"
                          % (mode, view, focused, IDLE, fmt(*total), fmt_threads(busy), ", ".join(moving) or "none"),
                          flush=True)
            finally:
                screen.close()
        finally:
            w.close()
    print("at rest, %% of one core over 10 s after %.0f s without input [load %.1f]:" % (IDLE, os.getloadavg()[0]))
    for name, pct in figures.items():
        print("  %-80s %5.1f" % (name, pct))


# An earlier build measured beside it in the cycles, and the rounds of each.
AGAINST = [None]
ROUNDS = [1]


def part_cycles(velto, folder):
    builds = [("velto", velto)] + ([("before", AGAINST[0])] if AGAINST[0] else [])
    for r in range(ROUNDS[0]):
        for name, binary in builds[r % len(builds):] + builds[:r % len(builds)]:
            for mode, env in MODES[::-1]:
                print("round %d, %s, %s:" % (r + 1, name, mode), flush=True)
                cycles_one(binary, folder, env)


def memory_mib(pids):
    return status_kib(pids, "VmRSS") / 1024, rollup_kib(pids, "Private_Dirty") / 1024


def cycles_one(velto, folder, env, count=int(os.environ.get("VELTO_BENCH_CYCLES", "300"))):
    w = WindowSession(velto, env_extra=env)
    w.write_store(terminal_store(folder, ["t0"]))
    try:
        w.open()
        show_tab(w, "t0")
        time.sleep(10)
        web = [w.web_process()]
        before = memory_mib(web)
        for i in range(count):
            n = w.script("return document.querySelectorAll('.terminal-host').length")
            w.script("document.querySelector(\"button[title^='Otra terminal en']\").click()")
            w.wait_for("return document.querySelectorAll('.terminal-host').length > arguments[0]", 30, n)
            key = w.script("return document.querySelector('.tab.active').dataset.tabKey")
            w.wait_for("const r = document.querySelector(arguments[0]); return r && r.innerText.trim() !== ''", 30, ROWS % key)
            w.script("document.querySelector(\"[data-tab-key='\" + arguments[0] + \"'] .tab-close\").click()", key)
            w.wait_for("return document.querySelectorAll('.terminal-host').length === arguments[0]", 30, n)
            if (i + 1) % 100 == 0:
                print("  %d cycles: %.0f MiB resident, %.0f private dirty" % ((i + 1,) + memory_mib(web)),
                      flush=True)
        time.sleep(60)
        rest = memory_mib(web)
        print("%d terminal open/close cycles, web process: resident %.0f MiB before, %.0f after 60 s at rest (%+.0f); "
              "private dirty %.0f, %.0f (%+.0f)"
              % (count, before[0], rest[0], rest[0] - before[0], before[1], rest[1], rest[1] - before[1]), flush=True)
    finally:
        w.close()


SCROLLBACK = 10000  # the widget's scroll-back, in lines
FILL_LINES = 12000


def fill_shell(folder):
    """A shell that first prints more lines than the scroll-back holds, for both terminals alike."""
    path = os.path.join(folder, "fill.sh")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nseq 1 %d\necho FILLED-$((20+1))\nexec /bin/sh\n" % FILL_LINES)
    os.chmod(path, 0o755)
    return path


def velto_many(velto, folder, shell, tabs):
    keys = ["t%d" % i for i in range(tabs)]
    store = terminal_store(folder, keys)
    store["settings"]["shell"] = shell
    w = WindowSession(velto)
    w.write_store(store)
    try:
        w.open()
        for key in keys:
            show_tab(w, key)
            wait_text(w, key, "FILLED-21", 60)
        # The scroll-back is made smaller once output has rested a few seconds, and the
        # engine gives the freed cells back at its next collections: measured after 5 and 30 s.
        time.sleep(5)
        pids = window_pids(w.driver.pid)
        early = status_kib(pids, "VmRSS"), pss_kib(pids)
        time.sleep(25)
        late = status_kib(pids, "VmRSS"), pss_kib(pids)
        print("  velto, 20 full terminals: after 5 s resident %.0f MiB, PSS %.0f; after 30 s resident %.0f, PSS %.0f "
              "[load %.1f]" % (early[0] / 1024, early[1] / 1024, late[0] / 1024, late[1] / 1024, os.getloadavg()[0]),
              flush=True)
        return late
    finally:
        w.close()


def sakura_many(folder, shell, tabs):
    """sakura (VTE) on its own Xvfb with `tabs` tabs, each running `shell`, the same scroll-back."""
    config = os.path.join(folder, "config")
    os.makedirs(os.path.join(config, "sakura"), exist_ok=True)
    with open(os.path.join(config, "sakura", "sakura.conf"), "w") as f:
        f.write("[sakura]\nscroll_lines=%d\n" % SCROLLBACK)
    w = WindowSession("/bin/true")
    try:
        w.start_display()
        env = dict(os.environ, DISPLAY=w.display, XDG_CONFIG_HOME=config, SHELL=shell)
        env.pop("WAYLAND_DISPLAY", None)
        proc = subprocess.Popen(["sakura", "-n", str(tabs)], env=env, cwd=folder,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Each tab's shell prints its lines at once; wait until all of them have gone idle.
        deadline = time.time() + 120
        while time.time() < deadline:
            shells = [p for p in descendants(proc.pid)[1:] if name_of(p) == "sh"]
            if len(shells) >= tabs and not [p for p in descendants(proc.pid) if name_of(p) == "seq"]:
                break
            time.sleep(0.5)
        time.sleep(5)
        result = status_kib([proc.pid], "VmRSS"), pss_kib([proc.pid])
        end_process(proc)
        return result
    finally:
        w.close()


def part_many(velto, folder, tabs=20, rounds=2):
    shell = fill_shell(folder)
    if not shutil.which("sakura"):
        print("sakura is not installed (apt-get install sakura): velto alone")
    figures = {"velto": [], "sakura": []}
    for _ in range(rounds):
        figures["velto"].append(velto_many(velto, folder, shell, tabs))
        if shutil.which("sakura"):
            figures["sakura"].append(sakura_many(folder, shell, tabs))
    for name, runs in figures.items():
        if runs:
            print("%d terminals, %d lines of scroll-back each, %s: resident %s MiB, proportional %s MiB"
                  % (tabs, SCROLLBACK, name, "/".join("%.0f" % (r / 1024) for r, _ in runs),
                     "/".join("%.0f" % (p / 1024) for _, p in runs)))
    if figures["sakura"]:
        v = min(p for _, p in figures["velto"])
        k = min(p for _, p in figures["sakura"])
        print("velto / sakura, proportional memory: %.1fx" % (v / k))


def main():
    argv = sys.argv[1:]
    for name, into, kind in (("--against", AGAINST, os.path.abspath), ("--rounds", ROUNDS, int)):
        if name in argv:
            at = argv.index(name)
            into[0] = kind(argv[at + 1])
            del argv[at:at + 2]
    velto = argv[0]
    parts = argv[1:] or ["views", "restored", "cycles", "many"]
    folder = tempfile.mkdtemp(prefix="velto-rest-bench-")
    try:
        for part in parts:
            globals()["part_" + part](velto, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
