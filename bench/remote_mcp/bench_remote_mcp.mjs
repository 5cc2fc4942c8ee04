// Figures of `velto --mcp-remote` against the real sshd fixture (run as root):
//   node bench/remote_mcp/bench_remote_mcp.mjs   (VELTO_BIN = the built velto)
// - a new server's start to its first `initialize` answer against one bare
//   ssh round trip, both over the same live control connection;
// - initialize again in a running server;
// - Read of a 1 MiB file against `ssh … cat` over the same control connection;
// - Grep over a 50,000-file tree against `ssh … rg` run directly;
// - 50 concurrent tools/call requests.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startSshd, stopSshd, putFiles, spawnServer, FIXTURE, VELTO } from '../../tests/node/remote_mcp/fixture.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 20);
const env = startSshd();
const home = env.VELTO_SSHD_KEY_HOME;
const user = env.VELTO_SSHD_KEY_USER;
const alias = env.VELTO_SSHD_KEY_ALIAS;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// Milliseconds per run of `command` over ssh with the server's control options, in one client shell.
function sshBaseline(command, rounds) {
  const ctl = `-o ControlMaster=auto -o ControlPersist=2h -o ControlPath=/tmp/velto-ssh-${env.VELTO_SSHD_CLIENT_UID}/%C`;
  const quoted = command.replaceAll("'", "'\\''");
  const script = `for i in $(seq ${rounds}); do s=$(date +%s%N); ssh ${ctl} -o BatchMode=yes -o ConnectTimeout=10 ${alias} '${quoted}' >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000 )); done`;
  const out = execFileSync(FIXTURE, ['client', env.VELTO_SSHD_DIR, 'sh', '-c', script], { encoding: 'utf8' });
  return median(out.trim().split('\n').map((us) => Number(us) / 1000));
}

async function timedCall(srv, id, msg) {
  const before = srv.lines.length;
  const t0 = process.hrtime.bigint();
  srv.send({ id, ...msg });
  await srv.waitLines(before + 1, 600000);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

try {
  putFiles(home, user, {
    'bench/f1m.txt': ('x'.repeat(63) + '\n').repeat(16384),
    'bench/CLAUDE.md': 'Project rules.\n'.repeat(40),
  });
  const tree = path.join(home, 'bench/tree');
  for (let d = 0; d < 500; d++) {
    const dir = path.join(tree, `d${d}`);
    fs.mkdirSync(dir, { recursive: true });
    for (let f = 0; f < 100; f++) fs.writeFileSync(path.join(dir, `f${f}.txt`), f === 7 && d % 50 === 0 ? 'needle\n' : 'hay\n');
  }
  execFileSync('chown', ['-R', `${user}:`, path.join(home, 'bench')]);

  // Side by side in one client process, each a single program started and
  // timed to its answer: the bare round trip (`ssh … true`, exit) and a new
  // server (start to its first `initialize` answer), over the same live
  // control connection.
  const ctl = ['-o', 'ControlMaster=auto', '-o', 'ControlPersist=2h', '-o', `ControlPath=/tmp/velto-ssh-${env.VELTO_SSHD_CLIENT_UID}/%C`];
  const timer = `
import json, statistics, subprocess, sys, time
velto, alias, rounds, ctl = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
bare = ["ssh", *ctl, "-o", "BatchMode=yes", "-o", "ConnectTimeout=10", alias, "true"]
server = [velto, "--mcp-remote", alias, "-", "~/bench"]
init = b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}\\n'
subprocess.run(bare, check=True)
trip, start = [], []
for _ in range(rounds):
    t = time.perf_counter(); subprocess.run(bare, check=True); trip.append((time.perf_counter() - t) * 1000)
    t = time.perf_counter()
    p = subprocess.Popen(server, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    p.stdin.write(init); p.stdin.flush(); line = p.stdout.readline()
    start.append((time.perf_counter() - t) * 1000)
    assert b"Project rules" in line, line
    p.stdin.close(); p.wait()
print(json.dumps({"trip": statistics.median(trip), "start": statistics.median(start)}))
`;
  const timed = JSON.parse(execFileSync(FIXTURE, ['client', env.VELTO_SSHD_DIR, 'python3', '-c', timer, VELTO, alias, String(ROUNDS), ...ctl], { encoding: 'utf8' }));
  console.log(`new server, start to initialize answered (with CLAUDE.md): median ${timed.start.toFixed(1)} ms; bare ssh round trip: ${timed.trip.toFixed(1)} ms; ratio ${(timed.start / timed.trip).toFixed(2)}`);

  const srv = spawnServer(env, alias, '~/bench');
  srv.send({ id: 0, method: 'ping' });
  await srv.waitLines(1);
  let id = 1;

  const init = [];
  for (let i = 0; i < ROUNDS; i++) init.push(await timedCall(srv, id++, { method: 'initialize', params: {} }));
  console.log(`initialize again in a running server: median ${median(init).toFixed(2)} ms`);
  const ping = [];
  for (let i = 0; i < ROUNDS; i++) ping.push(await timedCall(srv, id++, { method: 'ping' }));
  console.log(`ping: median ${median(ping).toFixed(2)} ms`);

  const read = [];
  for (let i = 0; i < ROUNDS; i++)
    read.push(await timedCall(srv, id++, { method: 'tools/call', params: { name: 'Read', arguments: { file_path: 'f1m.txt' } } }));
  const cat = sshBaseline('cat ~/bench/f1m.txt', ROUNDS);
  console.log(`Read 1 MiB: median ${median(read).toFixed(1)} ms; ssh cat: ${cat.toFixed(1)} ms; ratio ${(median(read) / cat).toFixed(2)}`);
  // The same cat through the wrapper that every tool script runs in (the
  // target's login shell, with the begin marker), as the runner sends it.
  const marked = "printf '__VELTO_BEGIN__\\n'; printf '__VELTO_BEGIN__\\n' >&2; (cat ~/bench/f1m.txt\n)";
  const wrappedCat = sshBaseline(`cd ~/'bench' && exec $SHELL -ilc '${marked.replaceAll("'", "'\\''")}'`, ROUNDS);
  console.log(`Read 1 MiB vs ssh cat in the login-shell wrapper: ${wrappedCat.toFixed(1)} ms; ratio ${(median(read) / wrappedCat).toFixed(2)}`);

  const grepRounds = Math.max(3, Math.floor(ROUNDS / 4));
  const grep = [];
  for (let i = 0; i < grepRounds; i++)
    grep.push(await timedCall(srv, id++, { method: 'tools/call', params: { name: 'Grep', arguments: { pattern: 'needle', path: 'tree' } } }));
  const rg = sshBaseline('cd ~/bench && rg --no-heading --color never -n -e needle -- tree', grepRounds);
  console.log(`Grep 50,000 files: median ${median(grep).toFixed(1)} ms; ssh rg: ${rg.toFixed(1)} ms; ratio ${(median(grep) / rg).toFixed(2)}`);

  const before = srv.lines.length;
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < 50; i++)
    srv.send({ id: id++, method: 'tools/call', params: { name: 'Bash', arguments: { command: `echo ${i}` } } });
  await srv.waitLines(before + 50, 600000);
  const whole = srv.lines.slice(before).every((l) => JSON.parse(l).result.isError === false);
  console.log(`50 concurrent Bash calls: all answered in ${(Number(process.hrtime.bigint() - t0) / 1e6).toFixed(0)} ms, whole lines: ${whole}`);
  srv.child.stdin.end();
  await srv.exited;
} finally {
  stopSshd(env);
}
