#!/usr/bin/env python3
"""Terminal output side by side: a velto terminal tab, sakura (VTE) and
alacritty, each under Xvfb, in alternating rounds of one run.

  terminal_peers_bench.py <velto binary> [megabytes] [rounds] [--no-load]

Each terminal has the grid of the velto tab (its window's default size) and
runs the same script: it writes READY, waits for GO, then runs
`cat FILE; echo > DONE` (a text file with ANSI colours) or
`yes | head -c SIZE; echo > DONE`; the time is from GO to DONE. For the velto
tab the time until its marker shows on screen is printed too. Every round is
run quiet and with `stress-ng --cpu 4` beside it.

Then the flood's memory: each terminal first fills its scroll-back
(`seq 1 12000`) and is measured at rest; then `yes` floods it for 30 s,
sampled every 0.5 s; then, 10 s after Ctrl+C (the process ends for the
peers), at rest again. velto counts its own process and its WebKit helpers;
the peers their one process. Resident memory (RSS) in MiB. With
`--against OTHER_VELTO` (an earlier build, its desktop library beside it) the
flood runs for both builds, in alternating rounds (`--flood-rounds N`, 1 by
default), the peers once per round.

The peers are Debian packages installed here if missing (sakura, alacritty,
stress-ng); the tests never need them."""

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
from startup_bench import descendants  # noqa: E402
from terminal_window_bench import rss_kib  # noqa: E402

ROWS = ".tab-view:not([hidden]) [data-terminal-key='%s'] .xterm-rows"
PEERS = ("sakura", "alacritty")
VELTO = [None]
# An earlier build measured beside it in the flood (`--against`).
BEFORE = [None]
# The peers' grid, columns and rows: the velto tab's own, found at the start.
GRID = [100, 40]
# The processes counted for each terminal's memory.
COUNTED = ("velto", "WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces", "sakura", "alacritty")


def ensure_peers():
    missing = [p for p in ("sakura", "alacritty", "stress-ng") if not shutil.which(p)]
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


def run_peer(name, display, home, script, tag, what, timeout):
    folder = os.path.dirname(script)
    proc = peer_start(name, display, home, "%s %s %s" % (script, tag, what))
    try:
        if not wait_file(os.path.join(folder, tag + ".ready"), 60):
            return None
        time.sleep(1)  # the window is mapped and drawn
        start = time.time()
        open(os.path.join(folder, tag + ".go"), "w").close()
        if not wait_file(os.path.join(folder, tag + ".done"), timeout):
            return None
        return time.time() - start
    finally:
        peer_stop(proc)


def fmt(xs):
    xs = [x for x in xs if x is not None]
    if not xs:
        return "-"
    return "%.2f s (%s)" % (statistics.median(xs), ", ".join("%.2f" % x for x in xs))


def throughput(v, display, home, script, megabytes, rounds, loaded_too):
    results = {}
    loads = [False, True] if loaded_too else [False]
    names = ["velto"] + list(PEERS) + (["velto-webdriver"] if v else [])
    n = 0
    for r in range(rounds):
        for loaded in loads:
            stress = None
            if loaded:
                stress = subprocess.Popen(["stress-ng", "--cpu", "4", "--quiet"], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, start_new_session=True)
                time.sleep(1)
            try:
                for what in ("cat", "yes"):
                    order = names[r % len(names):] + names[:r % len(names)]
                    for name in order:
                        n += 1
                        tag = "r%d" % n
                        if name == "velto-webdriver":
                            took, shown = run_velto(v, script, tag, what, 900)
                            results.setdefault(("velto-webdriver shown", what, loaded), []).append(shown)
                        else:
                            took = run_peer(name, display, home, script, tag, what, 900)
                        results.setdefault((name, what, loaded), []).append(took)
                        print("  round %d %s %s %s: %s" % (r + 1, "loaded" if loaded else "quiet", what, name,
                                                          "-" if took is None else "%.2f s" % took), flush=True)
            finally:
                if stress:
                    os.killpg(stress.pid, signal.SIGTERM)
                    stress.wait()
    print("throughput, %d MB, time from GO to DONE, median (rounds):" % megabytes)
    median = lambda key: statistics.median([x for x in results.get(key, []) if x] or [float("nan")])
    for what in ("cat", "yes"):
        for loaded in loads:
            label = "%s, %s" % ("cat colours.txt" if what == "cat" else "yes | head -c", "loaded" if loaded else "quiet")
            print("  %s:" % label)
            for name in names:
                print("    %-16s %s" % (name, fmt(results.get((name, what, loaded), []))))
            if v:
                print("    %-16s %s" % ("  (on screen)", fmt(results.get(("velto-webdriver shown", what, loaded), []))))
            print("    velto / sakura: %.2fx" % (median(("velto", what, loaded)) / median(("sakura", what, loaded))))
    if loaded_too:
        for name in names:
            print("  %s loaded / quiet: cat %.2fx, yes %.2fx" % (
                name, median((name, "cat", True)) / median((name, "cat", False)),
                median((name, "yes", True)) / median((name, "yes", False))))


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
    for name in ("--against", "--flood-rounds"):
        if name in argv:
            at = argv.index(name)
            options[name] = argv[at + 1]
            del argv[at:at + 2]
    if "--against" in options:
        BEFORE[0] = os.path.abspath(options["--against"])
    args = [a for a in argv if not a.startswith("--")]
    VELTO[0] = os.path.abspath(args[0])
    megabytes = int(args[1]) if len(args) > 1 else 100
    rounds = int(args[2]) if len(args) > 2 else 2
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
        print("grid of every terminal: %d columns, %d rows" % tuple(GRID))
        if "--webdriver" in sys.argv:
            v = Velto(VELTO[0], folder)
            v.w.cmd("POST", "/timeouts", {"script": 900000})
        if "--memory-only" not in sys.argv:
            throughput(v, display.name, home, script, megabytes, rounds, "--no-load" not in sys.argv)
        if "--no-memory" not in sys.argv:
            flood_memory(display.name, home, folder, int(options.get("--flood-rounds", "1")))
    finally:
        if v:
            v.close()
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
