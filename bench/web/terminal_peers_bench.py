#!/usr/bin/env python3
"""Terminal output and key echo side by side: a velto terminal tab and sakura
(VTE), alacritty too where it is installed, each under Xvfb, in alternating
rounds of one run.

  terminal_peers_bench.py <velto binary> [megabytes] [runs] [--parts throughput,echo,memory]
      [--stress N] [--kinds cat,yes] [--echo-rounds N] [--no-load] [--against OTHER_VELTO]

throughput: each terminal has the grid of the velto tab (its window's
default size) and runs the same script: it hides the cursor, writes READY,
waits for GO, then runs `cat FILE` (a text file with ANSI colours) or
`yes | head -c SIZE`, then DONE. Timed from GO to DONE and to the X screen
settled (read back through XTest/XGetImage until it has not changed for a
second); the CPU seconds of the terminal's processes (velto and its WebKit
processes; sakura's one) and of Xvfb over the same time, per MB. Every round
runs quiet and beside `stress-ng --cpu N` (8 by default); with [runs] rounds
(5 by default) the slowest run is set beside the fastest.

echo: two terminals side by side (velto's two panes, two sakura windows),
single keys pressed through X input into the right one, the time until the
X screen there changes; without and with `yes` in the left one, quiet and
beside stress-ng.

memory: each terminal first fills its scroll-back (`seq 1 12000`) and is
measured at rest; then `yes` floods it for 30 s, sampled every 0.5 s; then,
10 s after Ctrl+C (the process ends for the peers), at rest again. Resident
memory (RSS) in MiB. With `--against OTHER_VELTO` (an earlier build, its
desktop library beside it) the earlier build runs beside the new one in
throughput and the flood (`--flood-rounds N`).

The load average is printed with every figure. The peers are Debian packages
installed here if missing (sakura, stress-ng, xdotool); the tests never need
them."""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
from window_driver import WindowSession  # noqa: E402
from startup_bench import descendants, stat_ticks  # noqa: E402
from terminal_window_bench import rss_kib  # noqa: E402
import xscreen  # noqa: E402

ROWS = ".tab-view:not([hidden]) [data-terminal-key='%s'] .xterm-rows"
# The native terminals measured beside velto: sakura always, alacritty where it is installed.
PEERS = ["sakura"] + (["alacritty"] if shutil.which("alacritty") else [])
# The load beside the loaded rounds: `stress-ng --cpu N` (`--stress N`, 8 by default).
STRESS_CPUS = [8]
TICK = os.sysconf("SC_CLK_TCK")
VELTO = [None]
# An earlier build measured beside it in the flood (`--against`).
BEFORE = [None]
# The peers' grid, columns and rows: the velto tab's own, found at the start.
GRID = [100, 40]
# The processes counted for each terminal's memory.
COUNTED = ("velto", "WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces", "sakura", "alacritty")


def ensure_peers():
    missing = [p for p in ("sakura", "stress-ng", "xdotool") if not shutil.which(p)]
    if missing:
        subprocess.run(["apt-get", "install", "-y"] + missing, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_files(folder, megabytes):
    colours = os.path.join(folder, "colours.txt")
    words = ["velto", "terminal", "throughput", "0123456789", "abcdefghij", "KLMNOPQRST", "uvwxyz", "done"]
    lines = []
    for i in range(256):
        parts = ["\x1b[%d;%dm%s" % ((i + j) % 2, 31 + (i + j) % 7, w) for j, w in enumerate(words)]
        lines.append((" ".join(parts) + "\x1b[0m line %d\n" % i).encode())
    block = b"".join(lines)
    with open(colours, "wb") as f:
        written = 0
        while written < megabytes * 1_000_000:
            f.write(block)
            written += len(block)
    script = os.path.join(folder, "run.sh")
    with open(script, "w") as f:
        f.write("""#!/bin/sh
# run.sh TAG WHAT: READY, wait for GO, the output, DONE.
dir=$(dirname "$0"); tag=$1
stty size > "$dir/$tag.size.part" && mv "$dir/$tag.size.part" "$dir/$tag.size"
[ "$2" = size ] && exec sleep 100000
# The cursor is hidden, so that the screen is still once the output has been drawn.
printf '\033[?25l'
: > "$dir/$tag.ready"
while [ ! -e "$dir/$tag.go" ]; do sleep 0.02; done
case $2 in
  cat) cat "$dir/colours.txt" ;;
  yes) yes | head -c %d ;;
esac
echo > "$dir/$tag.done"
echo END-$((40+2))
exec sleep 100000
""" % (megabytes * 1_000_000))
    os.chmod(script, 0o755)
    return script


def wait_file(path, timeout):
    deadline = time.time() + timeout
    while not os.path.exists(path):
        if time.time() > deadline:
            return False
        time.sleep(0.01)
    return True


class Display:
    """One Xvfb for the peers."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1440x900x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        num = b""
        while not num.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                break
            num += chunk
        os.close(r)
        self.name = ":" + num.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def peer_env(display, home):
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": display, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_RUNTIME_DIR": home, "LIBGL_ALWAYS_SOFTWARE": "1", "TERM": "xterm-256color"}
    os.makedirs(os.path.join(home, ".config", "sakura"), exist_ok=True)
    with open(os.path.join(home, ".config", "sakura", "sakura.conf"), "w") as f:
        f.write("[sakura]\nscroll_lines=10000\n")
    os.makedirs(os.path.join(home, ".config", "alacritty"), exist_ok=True)
    with open(os.path.join(home, ".config", "alacritty", "alacritty.toml"), "w") as f:
        f.write("[scrolling]\nhistory = 10000\n[window]\ndimensions = { columns = %d, lines = %d }\n" % tuple(GRID))
    return env


def velto_store(home, folder, shell):
    data = os.path.join(home, "velto-data")
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(os.path.join(data, "dev.velto.desktop"))
    pid = "11111111-1111-4111-8111-111111111111"
    with open(os.path.join(data, "dev.velto.desktop", "velto.json"), "w") as f:
        json.dump({
            "projects": [{"id": pid, "name": "bench", "path": folder, "machineId": "local", "color": "#7fb069"}],
            "settings": {"theme": "dark", "shell": shell},
            "tabs": {"tabs": [{"key": "t1", "kind": "terminal", "projectId": pid}],
                     "layout": {"type": "group", "id": "g1", "keys": ["t1"], "active": "t1"}, "activeGroupId": "g1"}}, f)
    return data


def peer_start(name, display, home, command):
    env = peer_env(display, home)
    if name.startswith("velto"):
        # The normal start (no automation, so no GPU compositing): the tab's
        # shell is a script that runs the command.
        folder = os.path.dirname(command.split()[0])
        shell = os.path.join(home, "velto-shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\nexec %s\n" % command)
        os.chmod(shell, 0o755)
        env["XDG_DATA_HOME"] = velto_store(home, folder, shell)
        argv = ["dbus-run-session", "--", BEFORE[0] if name == "velto-before" else VELTO[0]]
    elif name == "sakura":
        argv = ["sakura", "--columns", str(GRID[0]), "--rows", str(GRID[1]), "-x", command]
    else:
        argv = ["alacritty", "-e", "sh", "-c", command]
    return subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def peer_stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


class Velto:
    def __init__(self, exe, folder):
        self.w = WindowSession(exe)
        self.w.write_store({
            "projects": [{"id": "11111111-1111-4111-8111-111111111111", "name": "bench", "path": folder,
                          "machineId": "local", "color": "#7fb069"}],
            "settings": {"theme": "dark", "shell": "/bin/sh"},
            "tabs": {"tabs": [{"key": "t1", "kind": "terminal", "projectId": "11111111-1111-4111-8111-111111111111"}],
                     "layout": {"type": "group", "id": "g1", "keys": ["t1"], "active": "t1"},
                     "activeGroupId": "g1"}})
        self.w.open()
        self.w.wait_for("return !!document.querySelector(arguments[0])", 60, ROWS % "t1")
        self.send("echo ready-$((1+1))\ue007")
        self.wait_text("ready-2", 60)

    def send(self, text):
        el = self.w.cmd("POST", "/element", {"using": "css selector",
                                             "value": "[data-terminal-key='t1'] .xterm-helper-textarea"})
        self.w.cmd("POST", "/element/%s/value" % list(el.values())[0], {"text": text})

    def wait_text(self, text, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in (self.w.script("const r = document.querySelector(arguments[0]); return r ? r.innerText : ''",
                                      ROWS % "t1") or ""):
                return True
            time.sleep(0.05)
        return False

    def pids(self):
        return descendants(self.w.driver.pid)[1:]

    def close(self):
        self.w.close()


def run_velto(v, script, tag, what, timeout):
    folder = os.path.dirname(script)
    v.send("clear; %s %s %s\ue007" % (script, tag, what))
    if not wait_file(os.path.join(folder, tag + ".ready"), 60):
        return None, None
    start = time.time()
    open(os.path.join(folder, tag + ".go"), "w").close()
    wait_file(os.path.join(folder, tag + ".done"), timeout)
    done = time.time() - start
    v.wait_text("END-42", timeout)
    shown = time.time() - start
    v.send("\ue009c\ue000")
    v.send("clear\ue007")
    return done, shown


def window_box(display):
    """The largest mapped top-level window on the display: (x, y, width, height)."""
    out = subprocess.run(["xwininfo", "-root", "-children", "-display", display], capture_output=True, text=True).stdout
    best = None
    for line in out.splitlines():
        # 0x400001 "name": ("sakura" "Sakura")  1146x815+0+0  +0+0
        parts = line.split()
        geo = [p for p in parts if "x" in p and "+" in p and p[0].isdigit()]
        if not geo or not line.strip().startswith("0x"):
            continue
        size, _, rest = geo[0].partition("+")
        w, h = map(int, size.split("x"))
        x, y = map(int, rest.split("+")[:2])
        if w > 200 and h > 200 and (best is None or w * h > best[2] * best[3]):
            best = (x, y, w, h)
    return best


def settle_box(box):
    """Where the end of the output shows: the lower half of the window, its left part."""
    x, y, w, h = box
    return (x, y + h // 2, min(w, 900), h // 2 - 8)


def cpu_seconds(pids):
    return sum(stat_ticks(pid) or 0 for pid in pids) / TICK


def load_average():
    return os.getloadavg()[0]


def run_peer(name, display, home, script, tag, what, timeout, xvfb_pid):
    """One run: GO to DONE, GO to the screen settled, CPU seconds of the terminal's processes and of Xvfb."""
    folder = os.path.dirname(script)
    proc = peer_start(name, display, home, "%s %s %s" % (script, tag, what))
    screen = xscreen.Screen(display)
    try:
        if not wait_file(os.path.join(folder, tag + ".ready"), 60):
            return None
        time.sleep(1.5)  # the window is mapped and drawn
        box = window_box(display)
        pids = counted(proc)
        cpu0, x0 = cpu_seconds(pids), cpu_seconds([xvfb_pid])
        start = time.time()
        open(os.path.join(folder, tag + ".go"), "w").close()
        if not wait_file(os.path.join(folder, tag + ".done"), timeout):
            return None
        done = time.time() - start
        # The screen has settled once it has not changed for a second (the cursor is hidden).
        samples = []
        last = screen.grab(settle_box(box))
        changed = time.time()
        deadline = time.time() + timeout
        while time.time() < deadline:
            time.sleep(0.02)
            now = screen.grab(settle_box(box))
            if now != last:
                last, changed = now, time.time()
                samples = [(changed, cpu_seconds(pids), cpu_seconds([xvfb_pid]))]
            elif time.time() - changed >= 1.0:
                break
        shown = changed - start
        cpu, xcpu = (samples[-1][1], samples[-1][2]) if samples else (cpu_seconds(pids), cpu_seconds([xvfb_pid]))
        return {"done": done, "shown": max(shown, done), "cpu": cpu - cpu0, "x": xcpu - x0}
    finally:
        screen.close()
        peer_stop(proc)


def fmt(xs, unit=" s"):
    xs = [x for x in xs if x is not None]
    if not xs:
        return "-"
    return "%.2f%s (%s)" % (statistics.median(xs), unit, ", ".join("%.2f" % x for x in xs))


def stress_start(cpus):
    proc = subprocess.Popen(["stress-ng", "--cpu", str(cpus), "--quiet"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(1)
    return proc


def stress_stop(proc):
    if proc:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait()


def throughput(v, display, home, script, megabytes, rounds, loaded_too, xvfb_pid, kinds=("cat", "yes")):
    results = {}
    loads = [False, True] if loaded_too else [False]
    names = ["velto"] + PEERS + (["velto-before"] if BEFORE[0] else []) + (["velto-webdriver"] if v else [])
    n = 0
    for r in range(rounds):
        for loaded in loads:
            stress = stress_start(STRESS_CPUS[0]) if loaded else None
            try:
                for what in kinds:
                    order = names[r % len(names):] + names[:r % len(names)]
                    for name in order:
                        n += 1
                        tag = "r%d" % n
                        load = load_average()
                        if name == "velto-webdriver":
                            took, shown = run_velto(v, script, tag, what, 900)
                            got = {"done": took, "shown": shown, "cpu": None, "x": None}
                        else:
                            got = run_peer(name, display, home, script, tag, what, 900, xvfb_pid)
                        results.setdefault((name, what, loaded), []).append(got)
                        print("  round %d %s %s %s: %s [load %.1f]" % (
                            r + 1, "loaded" if loaded else "quiet", what, name,
                            "-" if not got else "done %.2f s, on screen %.2f s, cpu %s s, Xvfb %s s" % (
                                got["done"], got["shown"], "-" if got["cpu"] is None else "%.2f" % got["cpu"],
                                "-" if got["x"] is None else "%.2f" % got["x"]), load), flush=True)
            finally:
                stress_stop(stress)
    print("throughput, %d MB, GO to the screen settled, median (runs); the load average is printed with each run:"
          % megabytes)

    def column(name, what, loaded, field):
        return [g[field] if g and g[field] is not None else None for g in results.get((name, what, loaded), [])]

    def median(name, what, loaded, field):
        xs = [x for x in column(name, what, loaded, field) if x is not None]
        return statistics.median(xs) if xs else float("nan")

    for what in kinds:
        for loaded in loads:
            label = "%s, %s" % ("cat colours.txt" if what == "cat" else "yes | head -c",
                                "beside stress-ng --cpu %d" % STRESS_CPUS[0] if loaded else "quiet")
            print("  %s:" % label)
            for name in names:
                shown = [x for x in column(name, what, loaded, "shown") if x is not None]
                spread = (max(shown) / min(shown)) if shown else float("nan")
                print("    %-14s on screen %s, slowest/fastest %.2fx; GO to DONE %s" % (
                    name, fmt(shown), spread, fmt(column(name, what, loaded, "done"))))
                cpu = column(name, what, loaded, "cpu")
                if any(c is not None for c in cpu):
                    print("    %-14s CPU s/MB %s; Xvfb CPU s/MB %s" % (
                        "", fmt([c / megabytes if c is not None else None for c in cpu], ""),
                        fmt([c / megabytes if c is not None else None for c in column(name, what, loaded, "x")], "")))
            for peer in PEERS:
                print("    velto / %s: on screen %.2fx, CPU per MB %.2fx" % (
                    peer, median("velto", what, loaded, "shown") / median(peer, what, loaded, "shown"),
                    median("velto", what, loaded, "cpu") / median(peer, what, loaded, "cpu")))
    if loaded_too:
        for name in names:
            print("  %s loaded / quiet, on screen: %s" % (name, ", ".join(
                "%s %.2fx" % (what, median(name, what, True, "shown") / median(name, what, False, "shown"))
                for what in kinds)))


ECHO_SCRIPT = r"""#!/bin/sh
# echo.sh DIR: in the folder .../flood a flood that runs while DIR/flood.on
# exists; in .../echo the typed keys echoed by the terminal, the screen
# cleared at each Return. The cursor is hidden in both.
d=$1
printf '\033[?25l\033[H\033[2J'
case $(pwd) in
  */flood)
    : > "$d/flood.ready"
    while :; do
      while [ ! -e "$d/flood.on" ]; do sleep 0.05; done
      yes velto-flood & p=$!
      while [ -e "$d/flood.on" ]; do sleep 0.05; done
      kill $p; wait $p 2>/dev/null
      printf '\033[?25l\033[H\033[2J'
    done ;;
  *)
    : > "$d/echo.ready"
    while read -r line; do printf '\033[?25l\033[H\033[2J'; done ;;
esac
"""


def echo_files(folder):
    base = os.path.join(folder, "echo-bench")
    for sub in ("flood", "echo"):
        os.makedirs(os.path.join(base, sub), exist_ok=True)
    script = os.path.join(base, "echo.sh")
    with open(script, "w") as f:
        f.write(ECHO_SCRIPT)
    os.chmod(script, 0o755)
    return base, script


def xwin_geometry(display, wid):
    out = subprocess.run(["xwininfo", "-id", str(wid), "-display", display], capture_output=True, text=True).stdout
    g = {}
    for line in out.splitlines():
        k, _, v = line.strip().partition(":")
        g[k] = v.strip()
    return (int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"]), int(g["Width"]), int(g["Height"]))


def visible_window(display, pid, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True,
                             env=dict(os.environ, DISPLAY=display)).stdout.split()
        if out:
            return int(out[-1])
        time.sleep(0.1)
    return None


class EchoPair:
    """Two terminals side by side: a flood on the left (on while `flood(True)`), typing on the right."""

    def __init__(self, name, display, home, base, script):
        self.name, self.display, self.base = name, display, base
        for f in ("flood.ready", "echo.ready", "flood.on"):
            if os.path.exists(os.path.join(base, f)):
                os.remove(os.path.join(base, f))
        self.procs = []
        env = peer_env(display, home)
        if name == "velto":
            shell = os.path.join(home, "velto-echo-shell.sh")
            with open(shell, "w") as f:
                f.write("#!/bin/sh\nexec %s %s\n" % (script, base))
            os.chmod(shell, 0o755)
            data = os.path.join(home, "velto-data")
            shutil.rmtree(data, ignore_errors=True)
            os.makedirs(os.path.join(data, "dev.velto.desktop"))
            ids = ["11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222"]
            with open(os.path.join(data, "dev.velto.desktop", "velto.json"), "w") as f:
                json.dump({
                    "projects": [{"id": ids[0], "name": "flood", "path": os.path.join(base, "flood"),
                                  "machineId": "local", "color": "#7fb069"},
                                 {"id": ids[1], "name": "echo", "path": os.path.join(base, "echo"),
                                  "machineId": "local", "color": "#7fb069"}],
                    "settings": {"theme": "dark", "shell": shell},
                    "tabs": {"tabs": [{"key": "t1", "kind": "terminal", "projectId": ids[0]},
                                      {"key": "t2", "kind": "terminal", "projectId": ids[1]}],
                             "layout": {"type": "split", "id": "s", "dir": "row", "sizes": [0.5, 0.5], "children": [
                                 {"type": "group", "id": "g1", "keys": ["t1"], "active": "t1"},
                                 {"type": "group", "id": "g2", "keys": ["t2"], "active": "t2"}]},
                             "activeGroupId": "g2"}}, f)
            env["XDG_DATA_HOME"] = data
            self.procs.append(subprocess.Popen(["dbus-run-session", "--", VELTO[0]], env=env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, start_new_session=True))
        else:
            # Two windows of half the grid each, as the two panes of the velto window.
            for sub in ("flood", "echo"):
                self.procs.append(subprocess.Popen(
                    ["sakura", "--columns", str(GRID[0] // 2), "--rows", str(GRID[1]), "-x", "%s %s" % (script, base)],
                    env=env, cwd=os.path.join(base, sub), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    start_new_session=True))
        self.ok = wait_file(os.path.join(base, "flood.ready"), 60) and wait_file(os.path.join(base, "echo.ready"), 60)
        time.sleep(2)
        self.screen = xscreen.Screen(display)
        if name == "velto":
            x, y, w, h = window_box(display)
            # The right pane: half of what the sidebar leaves; its first rows.
            left = x + 240 + (w - 240) // 2
            self.box = (left + 12, y + 30, 360, 110)
            self.click = (left + (x + w - left) // 2, y + h // 2)
        else:
            wids = [visible_window(display, p.pid) for p in self.procs]
            subprocess.run(["xdotool", "windowmove", str(wids[0]), "0", "0"], env=dict(os.environ, DISPLAY=display))
            subprocess.run(["xdotool", "windowmove", str(wids[1]), "720", "0"], env=dict(os.environ, DISPLAY=display))
            time.sleep(1)
            x, y, w, h = xwin_geometry(display, wids[1])
            self.box = (x, y, min(w, 360), 110)
            self.click = (x + w // 2, y + h // 2)
        # Keys go to the window under the pointer (no window manager); a click focuses the right pane.
        self.screen.move(*self.click)
        self.screen.click(*self.click)
        time.sleep(1)

    def flood(self, on):
        path = os.path.join(self.base, "flood.on")
        if on:
            open(path, "w").close()
            time.sleep(2)
        else:
            os.remove(path)
            # What was read ahead drains before the quiet keys.
            self.screen.wait_settled((0, 0, 1440, 300), 1.0, 120, 0.05)

    def keys(self, count):
        """Latencies in ms, key to screen, of `count` keys; a Return after every 20 clears the line."""
        out = []
        for i in range(count):
            if i and i % 20 == 0:
                self.screen.key("return")
                time.sleep(0.3)
            before = self.screen.grab(self.box)
            start = time.perf_counter()
            self.screen.key("xyzw"[i % 4])
            took = self.screen.wait_change(self.box, before, 5.0, 0.002)
            out.append(None if took is None else took * 1000)
            time.sleep(0.08 + 0.04 * (i % 3))
        self.screen.key("return")
        time.sleep(0.3)
        return out

    def close(self):
        self.screen.close()
        for p in self.procs:
            peer_stop(p)


def key_echo(display, home, folder, rounds, loaded_too, count=30):
    base, script = echo_files(folder)
    results = {}
    names = ["velto", "sakura"]
    for r in range(rounds):
        for loaded in ([False, True] if loaded_too else [False]):
            stress = stress_start(STRESS_CPUS[0]) if loaded else None
            try:
                for name in names[r % 2:] + names[:r % 2]:
                    pair = EchoPair(name, display, home, base, script)
                    try:
                        if not pair.ok:
                            print("  %s did not start" % name)
                            continue
                        for flood in (False, True):
                            if flood:
                                pair.flood(True)
                            load = load_average()
                            lat = pair.keys(count)
                            if flood:
                                pair.flood(False)
                            got = sorted(x for x in lat if x is not None)
                            results.setdefault((name, loaded, flood), []).extend(got)
                            print("  round %d %s %s %s: p50 %.1f ms, p95 %.1f ms, %d of %d keys seen [load %.1f]" % (
                                r + 1, "loaded" if loaded else "quiet", "flood" if flood else "no flood", name,
                                pct(got, 50), pct(got, 95), len(got), len(lat), load), flush=True)
                    finally:
                        pair.close()
            finally:
                stress_stop(stress)
    print("key echo, X key to X screen, all rounds:")
    for loaded in ([False, True] if loaded_too else [False]):
        for flood in (False, True):
            v, k = results.get(("velto", loaded, flood), []), results.get(("sakura", loaded, flood), [])
            print("  %s, %s: velto p50 %.1f ms p95 %.1f; sakura p50 %.1f ms p95 %.1f; p50 velto / sakura %.2fx" % (
                "beside stress-ng --cpu %d" % STRESS_CPUS[0] if loaded else "quiet",
                "a flood in the other pane" if flood else "no flood",
                pct(v, 50), pct(v, 95), pct(k, 50), pct(k, 95), pct(v, 50) / pct(k, 50) if k else float("nan")))


def pct(xs, p):
    xs = sorted(xs)
    if not xs:
        return float("nan")
    return xs[min(len(xs) - 1, int(round(p / 100 * (len(xs) - 1))))]


def counted(proc):
    out = []
    for p in descendants(proc.pid):
        try:
            with open("/proc/%d/comm" % p) as f:
                if f.read().strip() in COUNTED:
                    out.append(p)
        except OSError:
            pass
    return out


def flood_memory(display, home, folder, rounds=1):
    print("flood memory (RSS MiB): full scroll-back (seq 1 12000) at rest; peak in a 30 s `yes` flood; at rest 10 s after")
    script = os.path.join(folder, "flood.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nseq 1 12000\n: > \"$1.seq\"\nwhile [ ! -e \"$1.go\" ]; do sleep 0.05; done\n"
                "timeout 30 yes velto-flood\n: > \"$1.done\"\nexec sleep 100000\n")
    os.chmod(script, 0o755)
    names = ["velto"] + (["velto-before"] if BEFORE[0] else []) + list(PEERS)
    for r in range(rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            flood_one(name, display, home, script, os.path.join(folder, "flood-%s-%d" % (name, r)))


def flood_one(name, display, home, script, tag):
    proc = peer_start(name, display, home, "%s %s" % (script, tag))
    try:
        wait_file(tag + ".seq", 60)
        time.sleep(10)
        base = rss_kib(counted(proc)) / 1024
        open(tag + ".go", "w").close()
        peak = base
        while not os.path.exists(tag + ".done"):
            peak = max(peak, rss_kib(counted(proc)) / 1024)
            time.sleep(0.5)
        time.sleep(10)
        rest = rss_kib(counted(proc)) / 1024
        print("  %-13s scroll-back %4.0f, peak %4.0f (%.2fx), rest %4.0f (%+.0f)"
              % (name + ":", base, peak, peak / base, rest, rest - base), flush=True)
    finally:
        peer_stop(proc)


def main():
    argv = sys.argv[1:]
    options = {}
    for name in ("--against", "--flood-rounds", "--parts", "--stress", "--kinds", "--echo-rounds"):
        if name in argv:
            at = argv.index(name)
            options[name] = argv[at + 1]
            del argv[at:at + 2]
    if "--against" in options:
        BEFORE[0] = os.path.abspath(options["--against"])
    STRESS_CPUS[0] = int(options.get("--stress", STRESS_CPUS[0]))
    parts = options.get("--parts", "throughput,echo,memory").split(",")
    if "--memory-only" in argv:
        parts = ["memory"]
    if "--no-memory" in argv:
        parts = [p for p in parts if p != "memory"]
    kinds = tuple(options.get("--kinds", "cat,yes").split(","))
    args = [a for a in argv if not a.startswith("--")]
    VELTO[0] = os.path.abspath(args[0])
    megabytes = int(args[1]) if len(args) > 1 else 100
    rounds = int(args[2]) if len(args) > 2 else 5
    ensure_peers()
    folder = tempfile.mkdtemp(prefix="velto-peers-bench-")
    home = os.path.join(folder, "home")
    os.makedirs(home)
    script = write_files(folder, megabytes)
    display = Display()
    v = None
    try:
        probe = peer_start("velto", display.name, home, "%s probe size" % script)
        try:
            if wait_file(os.path.join(folder, "probe.size"), 60):
                with open(os.path.join(folder, "probe.size")) as f:
                    rows, cols = map(int, f.read().split())
                GRID[:] = [cols, rows]
        finally:
            peer_stop(probe)
        print("grid of every terminal: %d columns, %d rows; load average %.1f on %d cores"
              % (GRID[0], GRID[1], load_average(), os.cpu_count()))
        if "--webdriver" in argv:
            v = Velto(VELTO[0], folder)
            v.w.cmd("POST", "/timeouts", {"script": 900000})
        if "throughput" in parts:
            throughput(v, display.name, home, script, megabytes, rounds, "--no-load" not in argv,
                       display.proc.pid, kinds)
        if "echo" in parts:
            key_echo(display.name, home, folder, int(options.get("--echo-rounds", "3")), "--no-load" not in argv)
        if "memory" in parts:
            flood_memory(display.name, home, folder, int(options.get("--flood-rounds", "1")))
    finally:
        if v:
            v.close()
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
