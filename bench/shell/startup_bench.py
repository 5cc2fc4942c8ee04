#!/usr/bin/env python3
"""Start-up and idle memory of the real velto window under Xvfb.

  startup_bench.py <velto binary> [runs] [NAME=VALUE ...]   (extra environment)

Each run starts velto (no automation, nothing of the tests) on a fresh Xvfb,
inside its own D-Bus session as on a desktop, with a data folder holding the page's store file, and watches that file with
inotify: the page's first call at start is the store load, answered right
after the file is read, so the moment of the read is the moment of the first
answered invoke; meanwhile it notes when WebKit's network and web processes
appear. Then, after 3 s idle, it sums the proportional memory (PSS) and the
peak resident memory (VmHWM) of velto and its WebKit helper processes.
Prints median and range."""

import ctypes
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "shell"))
from window_driver import WindowSession  # noqa: E402

IN_OPEN = 0x20
libc = ctypes.CDLL(None, use_errno=True)


def children(pid):
    out = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/stat" % d) as f:
                    text = f.read()
                if int(text[text.rindex(")") + 2:].split()[1]) == pid:
                    out.append(int(d))
            except OSError:
                pass
    return out


def descendants(pid):
    todo, seen = [pid], []
    while todo:
        p = todo.pop()
        seen.append(p)
        todo.extend(children(p))
    return seen


def hwm_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def direct_children(pid):
    out = []
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                out.extend(int(c) for c in f.read().split())
    except OSError:
        pass
    return out


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def stat_ticks(pid, children=False):
    """The CPU clock ticks of pid: its own (utime + stime), or those of its ended children (cutime + cstime); None when gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
        fields = text[text.rindex(")") + 2:].split()
        first = 13 if children else 11
        return int(fields[first]) + int(fields[first + 1])
    except (OSError, ValueError, IndexError):
        return None


def end_process(proc, wait=10):
    """Terminates proc, killing it when it has not ended `wait` seconds later."""
    proc.terminate()
    try:
        proc.wait(wait)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_run(velto, extra_env=None):
    display = WindowSession(velto)  # only for its Xvfb start-up
    display.start_display()
    tmp = tempfile.mkdtemp(prefix="velto-bench-")
    folder = os.path.join(tmp, "dev.velto.desktop")
    os.makedirs(folder)
    with open(os.path.join(folder, "velto.json"), "w") as f:
        f.write("{}")
    fd = libc.inotify_init1(os.O_CLOEXEC)
    libc.inotify_add_watch(fd, folder.encode(), IN_OPEN)
    env = dict(os.environ, DISPLAY=display.display, XDG_DATA_HOME=tmp)
    env.update(extra_env or {})
    env.pop("VELTO_WEBDRIVER_AUTOMATION", None)
    start = time.monotonic()
    # A desktop session has its bus already; without one GTK would spend its
    # start-up launching one.
    proc = subprocess.Popen(["dbus-run-session", "--", velto], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        answered = None
        velto_pid = None
        seen = {}  # WebKit helper name -> ms after start when first seen
        deadline = start + 30
        while answered is None and time.monotonic() < deadline:
            # Polled every millisecond: when WebKit's network and web
            # processes appear beside velto.
            if velto_pid is None:
                velto_pid = next((c for c in direct_children(proc.pid) if comm(c) == "velto"), None)
            else:
                for c in direct_children(velto_pid):
                    name = comm(c)
                    if name.startswith("WebKit") and name not in seen:
                        seen[name] = (time.monotonic() - start) * 1000.0
            r, _, _ = select.select([fd], [], [], 0.001)
            if not r:
                continue
            buf = os.read(fd, 4096)
            off = 0
            while off < len(buf):
                _, _, _, length = struct.unpack_from("iIII", buf, off)
                name = buf[off + 16:off + 16 + length].rstrip(b"\0")
                off += 16 + length
                if name == b"velto.json" and answered is None:
                    answered = time.monotonic()
        if answered is None:
            raise RuntimeError("the page never loaded its store")
        time.sleep(3)
        velto_pid = next(p for p in descendants(proc.pid) if os.path.basename(os.readlink("/proc/%d/exe" % p)) == "velto")
        procs = descendants(velto_pid)
        mem = sum(hwm_kib(p) for p in procs) / 1024.0
        pss = sum(pss_kib(p) for p in procs) / 1024.0
        helpers = [seen.get("WebKitNetworkPr"), seen.get("WebKitWebProces")]
        return (answered - start) * 1000.0, mem, pss, helpers
    finally:
        os.close(fd)
        proc.terminate()
        proc.wait(10)
        display.close()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    velto = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    extra = dict(a.split("=", 1) for a in sys.argv[3:])
    results = [one_run(velto, extra) for _ in range(runs)]
    times = [r[0] for r in results]
    mems = [r[1] for r in results]
    psss = [r[2] for r in results]
    print("velto window under Xvfb, %d runs" % runs)
    for i, what in enumerate(("network", "web")):
        seen = [r[3][i] for r in results if r[3][i] is not None]
        if seen:
            print("process start -> WebKit %s process running: median %.0f ms" % (what, statistics.median(seen)))
    print("process start -> first answered invoke (the page's store load): median %.0f ms (min %.0f, max %.0f)"
          % (statistics.median(times), min(times), max(times)))
    print("idle memory, PSS summed over velto + WebKit processes: median %.1f MiB (min %.1f, max %.1f)"
          % (statistics.median(psss), min(psss), max(psss)))
    print("idle peak resident memory (VmHWM summed): median %.1f MiB (min %.1f, max %.1f)"
          % (statistics.median(mems), min(mems), max(mems)))


if __name__ == "__main__":
    main()
