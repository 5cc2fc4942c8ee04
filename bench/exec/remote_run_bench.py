#!/usr/bin/env python3
"""A remote run over a live control connection: project_exec of `true` through
velto-harness against a bare `ssh -o ControlPath=... host true` on the same
connection. Starts its own sshd fixture; run as root.

Usage: remote_run_bench.py BUILD_DIR [ROUNDS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(ROOT, "tests", "fixtures", "sshd_fixture.sh")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    out = subprocess.run([FIXTURE, "start", "--parent", str(os.getpid())], check=True,
                         capture_output=True, text=True).stdout
    env = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    folder, alias, uid = env["VELTO_SSHD_DIR"], env["VELTO_SSHD_KEY_ALIAS"], env["VELTO_SSHD_CLIENT_UID"]
    data = tempfile.mkdtemp(prefix="velto-bench-")
    os.chmod(data, 0o777)
    try:
        harness = subprocess.Popen(
            [FIXTURE, "client", folder, "env", "XDG_DATA_HOME=" + data, build + "/src/app/velto-harness"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

        def call(n, cmd, args):
            harness.stdin.write(json.dumps({"id": n, "cmd": cmd, "args": args}) + "\n")
            harness.stdin.flush()
            while True:
                line = json.loads(harness.stdout.readline())
                if line.get("id") == n:
                    return line

        first = call(1, "ssh_connect", {"remote": {"target": alias}})
        if "ok" not in first:
            raise SystemExit("ssh_connect failed: %s" % first)
        core = []
        for i in range(rounds):
            start = time.perf_counter()
            r = call(100 + i, "project_exec", {"cwd": "~", "remote": {"target": alias}, "script": "true"})
            core.append(time.perf_counter() - start)
            if "ok" not in r or r["ok"]["code"] != 0:
                raise SystemExit("project_exec failed: %s" % r)
        harness.stdin.close()
        harness.wait()

        ctl = ["-o", "ControlMaster=auto", "-o", "ControlPersist=2h", "-o",
               "ControlPath=/tmp/velto-ssh-%s/%%C" % uid]
        bare = []
        for _ in range(rounds):
            start = time.perf_counter()
            subprocess.run([FIXTURE, "client", folder, "ssh"] + ctl + [alias, "true"], check=True)
            bare.append(time.perf_counter() - start)
        # The bare runs pay the fixture's setpriv wrapper once each; measure it alone.
        wrap = []
        for _ in range(rounds):
            start = time.perf_counter()
            subprocess.run([FIXTURE, "client", folder, "true"], check=True)
            wrap.append(time.perf_counter() - start)
        c = statistics.median(core) * 1000
        b = (statistics.median(bare) - statistics.median(wrap)) * 1000
        print("remote project_exec true: %.1f ms median; bare ssh true: %.1f ms median; ratio %.2fx (goal <= 1.2x)"
              % (c, b, c / b))
    finally:
        subprocess.run([FIXTURE, "stop", folder], capture_output=True)


if __name__ == "__main__":
    main()
