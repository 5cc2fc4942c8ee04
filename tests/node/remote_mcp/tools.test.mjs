// The six tools on a real POSIX target over ssh: main paths, failures, and
// files and paths that must come through unharmed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startSshd, stopSshd, putFiles, connect, call } from './fixture.mjs';

let env, home, client;
const proj = () => path.join(home, 'proj');
const read = (rel) => fs.readFileSync(path.join(proj(), rel));

before(async () => {
  env = startSshd();
  home = env.VELTO_SSHD_KEY_HOME;
  putFiles(home, env.VELTO_SSHD_KEY_USER, {
    'proj/src/a.ts': 'export const a = 1;\n',
    'proj/src/x/b.tsx': 'const B = "It\'s";\n',
    'proj/notes.md': 'Hello\nhello\n',
    'proj/crlf.txt': 'one\r\ntwo\r\nthree\r\n',
    'proj/twice.txt': 'x = 1\nx = 1\n',
    'proj/bom.txt': '\ufeff',
    'proj/latin1.txt': Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a]),
    'proj/node_modules/dep/index.ts': 'ignored',
    'proj/big.txt': 'y'.repeat(40000),
    'proj/run.sh': '#!/bin/sh\necho run\n',
  });
  fs.chmodSync(path.join(home, 'proj/run.sh'), 0o755);
  client = await connect(env, env.VELTO_SSHD_KEY_ALIAS, '~/proj');
});
after(async () => {
  await client?.close();
  stopSshd(env);
});

test('Read numbers lines, honours offset and limit, and reports missing files', async () => {
  assert.deepEqual(await call(client, 'Read', { file_path: 'crlf.txt' }),
    { text: '     1\tone\n     2\ttwo\n     3\tthree\n', isError: false });
  assert.deepEqual(await call(client, 'Read', { file_path: './crlf.txt', offset: 2, limit: 1 }),
    { text: '     2\ttwo\n… (3 lines in total; use offset to read more)\n', isError: false });
  assert.deepEqual(await call(client, 'Read', { file_path: 'crlf.txt', offset: 10 }),
    { text: '(the file has 3 lines)', isError: false });
  assert.deepEqual(await call(client, 'Read', { file_path: 'bom.txt' }), { text: '(empty file)', isError: false });
  assert.deepEqual(await call(client, 'Read', { file_path: `${proj()}/src/a.ts` }),
    { text: '     1\texport const a = 1;\n', isError: false });
  assert.deepEqual(await call(client, 'Read', { file_path: 'missing.txt' }),
    { text: 'File does not exist.', isError: true });
  assert.deepEqual(await call(client, 'Read', { file_path: 'src' }), { text: 'File does not exist.', isError: true });
  const big = await call(client, 'Read', { file_path: 'big.txt' });
  assert.equal(big.text, '     1\t' + 'y'.repeat(2000) + '\n');
});

test('a tool text over 30000 bytes is cut with the count of bytes removed', async () => {
  const r = await call(client, 'Bash', { command: 'head -c 40000 big.txt' });
  assert.equal(r.text, 'y'.repeat(30000) + '\n… (10000 more characters cut)');
});

test('Write makes folders and writes exact bytes, also to awkward paths', async () => {
  const names = ["deep/er/it's here.txt", 'new\nline.txt', 'dollar $HOME `x`.txt', 'ñandú/ü.txt'];
  for (const name of names) {
    const r = await call(client, 'Write', { file_path: name, content: 'a\r\nb\n' });
    assert.deepEqual(r, { text: `~/proj/${name} (2 lines).`.replace(/^/, 'Wrote '), isError: false });
    assert.equal(read(name).toString('latin1'), 'a\r\nb\n');
  }
  assert.deepEqual(await call(client, 'Write', { file_path: 'empty.txt', content: '' }),
    { text: 'Wrote ~/proj/empty.txt (0 lines).', isError: false });
  assert.equal(read('empty.txt').length, 0);
  // ~/ is the remote home, never a folder named "~".
  assert.deepEqual(await call(client, 'Write', { file_path: '~/top.txt', content: 'top' }),
    { text: 'Wrote ~/top.txt (1 lines).', isError: false });
  assert.equal(fs.readFileSync(path.join(home, 'top.txt'), 'utf8'), 'top');
  assert.equal(fs.existsSync(path.join(proj(), '~')), false);
  // Overwriting keeps the mode and leaves no temporary file behind.
  await call(client, 'Write', { file_path: 'run.sh', content: '#!/bin/sh\necho new\n' });
  assert.equal(fs.statSync(path.join(proj(), 'run.sh')).mode & 0o777, 0o755);
  assert.deepEqual(fs.readdirSync(proj()).filter((n) => n.includes('velto-tmp')), []);
  const bad = await call(client, 'Write', { file_path: 'src', content: 'x' });
  assert.equal(bad.isError, true);
  assert.ok(fs.statSync(path.join(proj(), 'src')).isDirectory());
  // A read-only file stays as it is, and a link is written through.
  fs.writeFileSync(path.join(proj(), 'locked.txt'), 'keep');
  fs.chmodSync(path.join(proj(), 'locked.txt'), 0o444);
  execFileSync('chown', [`${env.VELTO_SSHD_KEY_USER}:`, path.join(proj(), 'locked.txt')]);
  const locked = await call(client, 'Write', { file_path: 'locked.txt', content: 'changed' });
  assert.deepEqual(locked, { text: 'Permission denied', isError: true });
  assert.equal(read('locked.txt').toString(), 'keep');
  fs.symlinkSync('notes.md', path.join(proj(), 'link.md'));
  await call(client, 'Write', { file_path: 'link.md', content: 'via link\n' });
  assert.ok(fs.lstatSync(path.join(proj(), 'link.md')).isSymbolicLink());
  assert.equal(read('notes.md').toString(), 'via link\n');
  fs.writeFileSync(path.join(proj(), 'notes.md'), 'Hello\nhello\n');
  const denied = await call(client, 'Write', { file_path: '/etc/velto-denied.txt', content: 'x' });
  assert.equal(denied.isError, true);
  assert.match(denied.text, /Permission denied/);
});

test('Edit replaces unique text, keeps CRLF files CRLF, and refuses what it cannot do safely', async () => {
  assert.deepEqual(await call(client, 'Edit', { file_path: 'crlf.txt', old_string: 'one\r\ntwo', new_string: 'uno\ndos' }),
    { text: 'Edited ~/proj/crlf.txt.', isError: false });
  assert.equal(read('crlf.txt').toString(), 'uno\r\ndos\r\nthree\r\n');

  assert.deepEqual(await call(client, 'Edit', { file_path: 'twice.txt', old_string: 'x = 1', new_string: 'x = 2' }),
    { text: 'old_string appears 2 times. Add surrounding lines to make it unique, or set replace_all.', isError: true });
  assert.equal(read('twice.txt').toString(), 'x = 1\nx = 1\n');
  await call(client, 'Edit', { file_path: 'twice.txt', old_string: 'x = 1', new_string: 'x = 2', replace_all: true });
  assert.equal(read('twice.txt').toString(), 'x = 2\nx = 2\n');

  assert.deepEqual(await call(client, 'Edit', { file_path: 'notes.md', old_string: 'absent', new_string: 'x' }),
    { text: 'old_string not found in the file. Read it again and copy the text exactly.', isError: true });
  assert.deepEqual(await call(client, 'Edit', { file_path: 'nope.md', old_string: 'a', new_string: 'b' }),
    { text: 'File does not exist.', isError: true });

  // Larger than a read can hold: refused, nothing written.
  const huge = Buffer.alloc(17 * 1024 * 1024, 0x61);
  putFiles(home, env.VELTO_SSHD_KEY_USER, { 'proj/huge.txt': huge });
  const big = await call(client, 'Edit', { file_path: 'huge.txt', old_string: 'aaa', new_string: 'b', replace_all: true });
  assert.equal(big.isError, true);
  assert.match(big.text, /larger than 16777216 bytes/);
  assert.equal(read('huge.txt').length, huge.length);
  fs.unlinkSync(path.join(proj(), 'huge.txt'));

  const latin = await call(client, 'Edit', { file_path: 'latin1.txt', old_string: 'caf', new_string: 'tea' });
  assert.equal(latin.isError, true);
  assert.match(latin.text, /not valid UTF-8/);
  assert.deepEqual([...read('latin1.txt')], [0x63, 0x61, 0x66, 0xe9, 0x0a]);
});

test('Glob matches by base name or whole path, skipping ignored folders', async () => {
  const glob = async (args) => (await call(client, 'Glob', args)).text.split('\n').sort();
  assert.deepEqual(await glob({ pattern: '*.ts' }), ['src/a.ts']);
  assert.deepEqual(await glob({ pattern: 'src/**/*.{ts,tsx}' }), ['src/a.ts', 'src/x/b.tsx']);
  assert.deepEqual(await glob({ pattern: '*.ts', path: 'src/x' }), ['No files found']);
  assert.deepEqual(await glob({ pattern: '*.tsx', path: 'src' }), ['x/b.tsx']);
  assert.deepEqual(await call(client, 'Glob', { pattern: '*.rs' }), { text: 'No files found', isError: false });
  const missing = await call(client, 'Glob', { pattern: '*', path: 'nowhere' });
  assert.equal(missing.isError, true);
  assert.match(missing.text, /cd: .*nowhere/);
});

test('Glob lists what git tracks or does not ignore in a repository', async () => {
  const repo = path.join(home, 'repo');
  putFiles(home, env.VELTO_SSHD_KEY_USER, { 'repo/.gitignore': 'out/\n', 'repo/out/gen.ts': '', 'repo/lib/m.ts': '' });
  execFileSync('runuser', ['-u', env.VELTO_SSHD_KEY_USER, '--', 'git', 'init', '-q', repo]);
  assert.deepEqual(await call(client, 'Glob', { pattern: '**/*.ts', path: '~/repo' }), { text: 'lib/m.ts', isError: false });
});

test('Grep searches with rg: modes, case, glob, quotes; failures are errors', async () => {
  assert.deepEqual(await call(client, 'Grep', { pattern: 'hello' }), { text: './notes.md:2:hello\n', isError: false });
  assert.deepEqual(await call(client, 'Grep', { pattern: 'hello', '-i': true, output_mode: 'count' }),
    { text: './notes.md:2\n', isError: false });
  assert.deepEqual(await call(client, 'Grep', { pattern: "It's", glob: '*.tsx', output_mode: 'files_with_matches' }),
    { text: './src/x/b.tsx\n', isError: false });
  assert.deepEqual(await call(client, 'Grep', { pattern: 'const', path: 'src/a.ts' }),
    { text: '1:export const a = 1;\n', isError: false });
  assert.deepEqual(await call(client, 'Grep', { pattern: 'zzz_absent' }), { text: 'No matches found', isError: false });
  const badRegex = await call(client, 'Grep', { pattern: '(' });
  assert.equal(badRegex.isError, true);
  assert.match(badRegex.text, /regex parse error/);
  const badPath = await call(client, 'Grep', { pattern: 'x', path: 'nowhere' });
  assert.equal(badPath.isError, true);
  assert.match(badPath.text, /nowhere: No such file or directory/);
});

test('Bash reports output, exit codes and time-outs', async () => {
  assert.deepEqual(await call(client, 'Bash', { command: 'pwd; echo oops >&2' }),
    { text: `${proj()}\noops`, isError: false });
  assert.deepEqual(await call(client, 'Bash', { command: 'exit 3' }), { text: '(no output)\n[exit code 3]', isError: true });
  const started = Date.now();
  assert.deepEqual(await call(client, 'Bash', { command: 'echo before; sleep 10', timeout: 1000 }),
    { text: 'before\n[timed out after 1 s]', isError: true });
  assert.ok(Date.now() - started < 8000);
  assert.deepEqual(await call(client, 'Bash', { command: 'echo "$0" >/dev/null; printf "%s" "$((1+1))"', timeout: -5 }),
    { text: '2', isError: false });
  assert.deepEqual(await call(client, 'Bash', {}), { text: 'falta `command`', isError: true });
});

test('Grep falls back to grep where the target has no rg', async () => {
  // The dash account's login PATH holds every program but rg.
  const dashHome = env.VELTO_SSHD_DASH_HOME;
  const bin = path.join(dashHome, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  for (const dir of ['/usr/bin', '/bin']) {
    for (const name of fs.readdirSync(dir)) {
      if (name === 'rg' || fs.existsSync(path.join(bin, name))) continue;
      fs.symlinkSync(path.join(dir, name), path.join(bin, name));
    }
  }
  putFiles(dashHome, env.VELTO_SSHD_DASH_USER, { '.profile': `PATH=${bin}; export PATH\n`, 'p/a.txt': 'Hit\nmiss\n' });
  const dash = await connect(env, env.VELTO_SSHD_DASH_ALIAS, `${dashHome}/p`);
  try {
    assert.deepEqual(await call(dash, 'Bash', { command: 'command -v rg || echo none' }), { text: 'none', isError: false });
    assert.deepEqual(await call(dash, 'Grep', { pattern: 'hit', '-i': true }), { text: './a.txt:1:Hit\n', isError: false });
    assert.deepEqual(await call(dash, 'Grep', { pattern: 'Hit', output_mode: 'count' }), { text: './a.txt:1\n', isError: false });
    assert.deepEqual(await call(dash, 'Grep', { pattern: 'absent' }), { text: 'No matches found', isError: false });
    const bad = await call(dash, 'Grep', { pattern: 'x', path: 'nowhere' });
    assert.equal(bad.isError, true);
    assert.match(bad.text, /nowhere: No such file or directory/);
  } finally {
    await dash.close();
  }
});
