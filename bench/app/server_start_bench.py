#!/usr/bin/env python3
"""Start of `velto --mcp-brain`: process start to the answer of `initialize`,
against `head -n 1` (a C program that reads a line and writes it back), and
the shared libraries the executable loads.

  server_start_bench.py <velto binary> [runs]"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

INIT = b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}\n'
WINDOW_LIBS = ("libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libsoup", "libcurl", "libsecret")


def first_answer_ms(argv):
    start = time.perf_counter()
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdin.write(INIT)
    p.stdin.flush()
    line = p.stdout.readline()
    elapsed = (time.perf_counter() - start) * 1000.0
    p.stdin.close()
    p.wait()
    if not line:
        raise RuntimeError("no answer from %s" % argv[0])
    return elapsed


def loaded_libraries(velto, vault):
    env = dict(os.environ, LD_DEBUG="libs")
    r = subprocess.run([velto, "--mcp-brain", vault, "-", "Claude"], input=INIT, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    libs = set()
    for line in r.stderr.decode(errors="replace").splitlines():
        if "calling init:" in line:
            libs.add(line.split("calling init:")[1].strip())
    return sorted(libs)


def main():
    velto = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    vault = tempfile.mkdtemp(prefix="velto-bench-brain-")
    brain = [first_answer_ms([velto, "--mcp-brain", vault, "-", "Claude"]) for _ in range(runs)]
    head = [first_answer_ms(["head", "-n", "1"]) for _ in range(runs)]
    libs = loaded_libraries(velto, vault)
    window = [l for l in libs if any(os.path.basename(l).startswith(w) for w in WINDOW_LIBS)]
    print("velto --mcp-brain, %d runs: start -> initialize answered: median %.2f ms (min %.2f, max %.2f)"
          % (runs, statistics.median(brain), min(brain), max(brain)))
    print("head -n 1 (read a line, answer): median %.2f ms" % statistics.median(head))
    print("shared libraries loaded: %d (%s); window libraries among them: %s"
          % (len(libs), ", ".join(os.path.basename(l) for l in libs), ", ".join(window) or "none"))
    return 1 if window else 0


if __name__ == "__main__":
    sys.exit(main())
