#!/usr/bin/env python3
"""Start-up and idle memory of the real velto window under Xvfb.

  startup_bench.py <velto binary> [runs]

Each run starts velto (no automation, nothing of the tests) on a fresh Xvfb,
inside its own D-Bus session as on a desktop, with a data folder holding the page's store file, and watches that file with
inotify: the page's first call at start is the store load, answered right
after the file is read, so the moment of the read is the moment of the first
answered invoke. Then, after 3 s idle, it sums the peak resident memory
(VmHWM) of velto and its WebKit helper processes. Prints median and range."""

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
        deadline = start + 30
        while answered is None and time.monotonic() < deadline:
            r, _, _ = select.select([fd], [], [], 1)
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
        return (answered - start) * 1000.0, mem, pss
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
    print("process start -> first answered invoke (the page's store load): median %.0f ms (min %.0f, max %.0f)"
          % (statistics.median(times), min(times), max(times)))
    print("idle memory, PSS summed over velto + WebKit processes: median %.1f MiB (min %.1f, max %.1f)"
          % (statistics.median(psss), min(psss), max(psss)))
    print("idle peak resident memory (VmHWM summed): median %.1f MiB (min %.1f, max %.1f)"
          % (statistics.median(mems), min(mems), max(mems)))


if __name__ == "__main__":
    main()
