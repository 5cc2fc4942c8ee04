// The exchange of `velto --mcp-remote` line by line and through the official
// client: start-up checks, initialize with the project's instructions,
// ignored lines, out-of-order answers, concurrency, and the end of input.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { startSshd, stopSshd, putFiles, connect, spawnServer, call, VELTO } from './fixture.mjs';

let env;
before(() => {
  env = startSshd();
  const home = env.VELTO_SSHD_KEY_HOME;
  putFiles(home, env.VELTO_SSHD_KEY_USER, {
    'both/CLAUDE.md': 'Claude rules.\n',
    'both/AGENTS.md': 'Agent rules.\n',
    'agents/AGENTS.md': 'Only agents.',
    'none/x.txt': 'x',
    'long/CLAUDE.md': 'é'.repeat(10000),
  });
});
after(() => stopSshd(env));

function runVelto(args, input = '') {
  return new Promise((resolve) => {
    const child = spawn(VELTO, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    child.stdin.on('error', () => {});  // it may end before its input is written
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('close', (code) => resolve({ code, out, err }));
    child.stdin.end(input);
  });
}

test('wrong argument counts print the usage line and exit with 2', async () => {
  for (const args of [['a', '-'], ['a', '-', 'b', 'c']]) {
    const r = await runVelto(['--mcp-remote', ...args]);
    assert.equal(r.code, 2);
    assert.equal(r.err, 'uso: velto --mcp-remote <destino> <puerto|-> <carpeta>\n');
    assert.equal(r.out, '');
  }
});

test('an unreachable target is reported before any input is read', async () => {
  const srv = spawnServer(env, null, null, null,
    ['client', env.VELTO_SSHD_DIR, VELTO, '--mcp-remote', `${env.VELTO_SSHD_KEY_USER}@127.0.0.1`, '1', '/tmp']);
  const code = await srv.exited;
  assert.equal(code, 1);
  assert.match(srv.stderr(), /^velto: no se pudo conectar con velto-test-key@127\.0\.0\.1: .+\n$/s);
  assert.equal(srv.lines.length + srv.rest().length, 0);
});

test('the raw exchange: ping, ignored lines, unknown methods, initialize versions', async () => {
  const srv = spawnServer(env, env.VELTO_SSHD_KEY_ALIAS, '~/none');
  srv.send('{"jsonrpc":"2.0","method":"notifications/initialized"}');
  srv.send('');
  srv.send('[{"id":1,"method":"ping"}]');
  srv.send('{not json');
  srv.send('{"id":7,"method":"ping"}\r');
  srv.send('{"id":null,"method":"ping"}');
  srv.send('{"id":3}');
  srv.send({ id: 4, method: 'initialize', params: { protocolVersion: 'my-version' } });
  srv.send({ id: 5, method: 'initialize', params: { protocolVersion: 5 } });
  srv.send({ id: 6, method: 'initialize' });
  const lines = await srv.waitLines(6);
  assert.equal(lines[0], '{"id":7,"jsonrpc":"2.0","result":{}}');
  assert.equal(lines[1], '{"id":null,"jsonrpc":"2.0","result":{}}');
  assert.equal(lines[2], '{"error":{"code":-32601,"message":"método desconocido: "},"id":3,"jsonrpc":"2.0"}');
  const versions = lines.slice(3).map((l) => JSON.parse(l).result.protocolVersion);
  assert.deepEqual(versions, ['my-version', '2025-06-18', '2025-06-18']);
  assert.equal(
    JSON.parse(lines[3]).result.instructions,
    `These tools work on the project folder \`~/none\` on the remote machine \`${env.VELTO_SSHD_KEY_ALIAS}\` (Unix). Use them for every file and command of the project.`,
  );
  srv.child.stdin.end();
  assert.equal(await srv.exited, 0);
});

test('initialize takes CLAUDE.md first, else AGENTS.md, cut at 8000 characters', async () => {
  const intro = (folder) =>
    `These tools work on the project folder \`${folder}\` on the remote machine \`${env.VELTO_SSHD_KEY_ALIAS}\` (Unix). Use them for every file and command of the project.`;
  const cases = [
    ['~/both', "\n\nInstructions from the project's CLAUDE.md:\nClaude rules.\n"],
    ['~/agents', "\n\nInstructions from the project's AGENTS.md:\nOnly agents."],
    ['~/long', "\n\nInstructions from the project's CLAUDE.md:\n" + 'é'.repeat(8000)],
  ];
  for (const [folder, tail] of cases) {
    const client = await connect(env, env.VELTO_SSHD_KEY_ALIAS, folder);
    assert.equal(client.getInstructions(), intro(folder) + tail);
    assert.deepEqual(client.getServerVersion(), { name: 'velto', version: '0.1.0' });
    await client.close();
  }
});

test('the client lists the six tools and gets slow calls answered after quick ones', async () => {
  const client = await connect(env, env.VELTO_SSHD_KEY_ALIAS, '~/none');
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['Read', 'Write', 'Edit', 'Glob', 'Grep', 'Bash']);
  assert.deepEqual(tools.find((t) => t.name === 'Grep').inputSchema.properties.output_mode.enum,
    ['content', 'files_with_matches', 'count']);

  const order = [];
  const slow = call(client, 'Bash', { command: 'sleep 2; echo slow' }).then((r) => (order.push('slow'), r));
  await new Promise((r) => setTimeout(r, 200));
  const quick = call(client, 'Bash', { command: 'echo quick' }).then((r) => (order.push('quick'), r));
  await client.ping();
  order.push('ping');
  assert.deepEqual(await quick, { text: 'quick', isError: false });
  assert.deepEqual(await slow, { text: 'slow', isError: false });
  assert.equal(order.at(-1), 'slow');
  assert.equal(order.length, 3);
  await client.close();
});

test('50 concurrent calls are all answered, each as one whole line', async () => {
  const srv = spawnServer(env, env.VELTO_SSHD_KEY_ALIAS, '~/none');
  const n = 50;
  for (let i = 0; i < n; i++) {
    srv.send({ id: i, method: 'tools/call', params: { name: 'Bash', arguments: { command: `printf '%0${2000 + i}d' ${i}` } } });
  }
  const lines = await srv.waitLines(n, 120000);
  const seen = new Set();
  for (const line of lines) {
    const msg = JSON.parse(line);
    assert.equal(msg.result.isError, false, line.slice(0, 300));
    assert.equal(msg.result.content[0].text.length, 2000 + msg.id);
    seen.add(msg.id);
  }
  assert.equal(seen.size, n);
  srv.child.stdin.end();
  assert.equal(await srv.exited, 0);
});

test('input closed in the middle of a call ends the server at once without an answer', async () => {
  const srv = spawnServer(env, env.VELTO_SSHD_KEY_ALIAS, '~/none');
  srv.send({ id: 1, method: 'tools/call', params: { name: 'Bash', arguments: { command: 'sleep 5; echo late' } } });
  srv.send({ id: 2, method: 'ping' });
  await srv.waitLines(1);
  const started = Date.now();
  srv.child.stdin.end();
  assert.equal(await srv.exited, 0);
  assert.ok(Date.now() - started < 4000, 'the server waited for the running call');
  assert.deepEqual(srv.lines, ['{"id":2,"jsonrpc":"2.0","result":{}}']);
});

test('a line that is not UTF-8 ends the loop like the end of input', async () => {
  const srv = spawnServer(env, env.VELTO_SSHD_KEY_ALIAS, '~/none');
  srv.send({ id: 1, method: 'ping' });
  await srv.waitLines(1);
  srv.child.stdin.write(Buffer.from([0x7b, 0xff, 0x7d, 0x0a]));
  srv.send({ id: 2, method: 'ping' });
  assert.equal(await srv.exited, 0);
  assert.equal(srv.lines.length, 1);
});
