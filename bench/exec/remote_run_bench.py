#!/usr/bin/env python3
"""A remote run over a live control connection, side by side with bare ssh:
each round times one project_exec of `true` through velto-harness and one bare
`ssh` of the same remote command (the login-shell wrapper with its begin
marker, exactly as the runner sends it) over the same control connection, so
that the load of a shared machine falls on both alike. Starts its own sshd
fixture; run as root.

Usage: remote_run_bench.py BUILD_DIR [ROUNDS]
"""
import json
import os
import pwd
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(ROOT, "tests", "fixtures", "sshd_fixture.sh")


def quote_posix(text):
    return "'" + text.replace("'", "'\\''") + "'"


# What the runner sends for the script `true` in the folder "~".
WRAPPED_TRUE = "exec $SHELL -ilc " + quote_posix(
    "printf '__VELTO_BEGIN__\\n'; printf '__VELTO_BEGIN__\\n' >&2; (true\n)")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    out = subprocess.run([FIXTURE, "start", "--parent", str(os.getpid())], check=True,
                         capture_output=True, text=True).stdout
    env = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    folder, alias = env["VELTO_SSHD_DIR"], env["VELTO_SSHD_KEY_ALIAS"]
    client = pwd.getpwnam(env["VELTO_SSHD_CLIENT_USER"])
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
        ssh_env = {"HOME": client.pw_dir, "USER": client.pw_name, "LOGNAME": client.pw_name,
                   "PATH": "/usr/local/bin:/usr/bin:/bin", "SHELL": "/bin/bash"}
        bare_cmd = ["ssh", "-o", "ControlMaster=auto", "-o", "ControlPersist=2h", "-o",
                    "ControlPath=/tmp/velto-ssh-%d/%%C" % client.pw_uid, "-o", "BatchMode=yes",
                    "-o", "ConnectTimeout=10", alias, WRAPPED_TRUE]

        core, bare = [], []
        for i in range(rounds):
            start = time.perf_counter()
            r = call(100 + i, "project_exec", {"cwd": "~", "remote": {"target": alias}, "script": "true"})
            core.append(time.perf_counter() - start)
            if "ok" not in r or r["ok"]["code"] != 0:
                raise SystemExit("project_exec failed: %s" % r)
            start = time.perf_counter()
            subprocess.run(bare_cmd, check=True, env=ssh_env, user=client.pw_uid, group=client.pw_gid,
                           extra_groups=[], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            bare.append(time.perf_counter() - start)
        harness.stdin.close()
        harness.wait()
        c = statistics.median(core) * 1000
        b = statistics.median(bare) * 1000
        print("remote project_exec true: %.1f ms median; bare ssh of the same wrapper: %.1f ms median; "
              "ratio %.2fx (goal <= 1.15x)" % (c, b, c / b))
    finally:
        subprocess.run([FIXTURE, "stop", folder], capture_output=True)


if __name__ == "__main__":
    main()
