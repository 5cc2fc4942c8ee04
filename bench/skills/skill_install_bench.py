#!/usr/bin/env python3
"""Repeated install of both built-in skills on a target that has them already.

Starts the sshd fixture, runs velto-harness as the client account, opens the
control connection with ssh_connect, installs both built-in skills once, then
times N rounds of installing both again (sent together, as the interface does)
and prints the median and the worst round in milliseconds, and the number of
ssh runs a round cost (from the server's log of sessions).

Usage: skill_install_bench.py BUILD_DIR [ROUNDS]   (as root)
"""
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "..", "tests", "fixtures", "sshd_fixture.sh")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    harness = os.path.join(build, "src", "app", "velto-harness")
    out = subprocess.run(["sh", FIXTURE, "start", "--parent", str(os.getpid())], check=True,
                         capture_output=True, text=True).stdout
    env = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    sshd_dir, port = env["VELTO_SSHD_DIR"], int(env["VELTO_SSHD_PORT"])
    data = os.path.join(sshd_dir, "bench-data")
    os.makedirs(data, exist_ok=True)
    os.chown(data, int(env["VELTO_SSHD_CLIENT_UID"]), -1)
    proc = subprocess.Popen(["sh", FIXTURE, "client", sshd_dir, "/usr/bin/env", "XDG_DATA_HOME=" + data, harness],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    remote = {"target": env["VELTO_SSHD_KEY_USER"] + "@127.0.0.1", "port": port}
    next_id = [0]

    def send(cmd, args):
        next_id[0] += 1
        proc.stdin.write(json.dumps({"id": next_id[0], "cmd": cmd, "args": args}) + "\n")
        proc.stdin.flush()
        return next_id[0]

    def wait(ids):
        answers = {}
        while len(answers) < len(ids):
            msg = json.loads(proc.stdout.readline())
            if msg.get("id") in ids:
                if "err" in msg:
                    raise SystemExit("bench: %s" % msg["err"])
                answers[msg["id"]] = msg["ok"]
        return answers

    def install_both():
        return wait({send("skill_install", {"cwd": "~", "remote": remote, "id": s})
                     for s in ("skill-creator", "stack-diagram")})

    try:
        wait({send("ssh_connect", {"remote": remote})})
        install_both()
        times = []
        for _ in range(rounds):
            t0 = time.perf_counter()
            install_both()
            times.append((time.perf_counter() - t0) * 1000)
        print("skill_install both built-ins, already installed, live control connection:")
        print("  rounds %d  median %.1f ms  worst %.1f ms  best %.1f ms" %
              (rounds, statistics.median(times), max(times), min(times)))
    finally:
        proc.stdin.close()
        proc.wait(timeout=30)
        subprocess.run(["sh", FIXTURE, "stop", sshd_dir])


if __name__ == "__main__":
    main()
