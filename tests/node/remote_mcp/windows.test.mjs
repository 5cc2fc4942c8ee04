// The PowerShell side of the tools, through the recording Windows stand-in:
// each call's decoded script and input are checked as sent, and the answers
// are built from the stand-in's scripted reply.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSshd, stopSshd, connect, call } from './fixture.mjs';

let env, client;
const FOLDER = 'C:\\proj';

function reply({ stdout = '', stderr = '', code = 0 } = {}) {
  const dir = env.VELTO_SSHD_WIN_REPLY;
  fs.writeFileSync(path.join(dir, 'stdout'), stdout);
  fs.writeFileSync(path.join(dir, 'stderr'), stderr);
  fs.writeFileSync(path.join(dir, 'code'), String(code));
}

// The decoded script and the input of the last PowerShell run.
function lastRun() {
  const rec = env.VELTO_SSHD_WIN_RECORDS;
  const ids = fs.readFileSync(path.join(rec, 'index'), 'utf8').trim().split('\n');
  const id = ids.at(-1);
  return {
    script: fs.readFileSync(path.join(rec, `script-${id}.ps1`), 'utf8'),
    stdin: fs.readFileSync(path.join(rec, `stdin-${id}.bin`)),
    count: ids.length,
  };
}

before(async () => {
  env = startSshd();
  reply({ stdout: 'Use tabs.\n' });
  client = await connect(env, env.VELTO_SSHD_WIN_ALIAS, FOLDER);
});
after(async () => {
  await client?.close();
  stopSshd(env);
});

test('initialize names the Windows target and reads CLAUDE.md with PowerShell', () => {
  assert.equal(client.getInstructions(),
    `These tools work on the project folder \`C:\\proj\` on the remote machine \`${env.VELTO_SSHD_WIN_ALIAS}\` (Windows; Bash runs Windows PowerShell 5.1). Use them for every file and command of the project.\n\nInstructions from the project's CLAUDE.md:\nUse tabs.\n`);
  assert.equal(lastRun().script,
    "Velto-Cd 'C:\\proj'\n$p = (Velto-Path 'C:\\proj/CLAUDE.md')\nif (Test-Path -LiteralPath $p -PathType Leaf) { [Console]::Out.Write([IO.File]::ReadAllText($p)) } else { [Console]::Error.WriteLine('File does not exist.'); exit 3 }");
});

test('Read sends the read script and numbers the reply; a failure is the error output', async () => {
  reply({ stdout: 'one\r\ntwo' });
  assert.deepEqual(await call(client, 'Read', { file_path: "src\\it's.txt" }),
    { text: '     1\tone\n     2\ttwo\n', isError: false });
  assert.match(lastRun().script, /^Velto-Cd 'C:\\proj'\n\$p = \(Velto-Path 'C:\\proj\/src\/it''s\.txt'\)\n/);
  reply({ stderr: 'File does not exist.\r\n', code: 3 });
  assert.deepEqual(await call(client, 'Read', { file_path: 'D:\\x.txt' }), { text: 'File does not exist.', isError: true });
  assert.match(lastRun().script, /\(Velto-Path 'D:\/x\.txt'\)/);
});

test('Write sends the exact bytes after the script and makes the folder first', async () => {
  reply();
  const content = 'a\r\nb\nñ';
  assert.deepEqual(await call(client, 'Write', { file_path: 'a/b.txt', content }),
    { text: 'Wrote C:\\proj/a/b.txt (3 lines).', isError: false });
  const run = lastRun();
  assert.equal(run.stdin.toString('utf8'), content);
  assert.ok(run.script.includes('\n$d = Split-Path -Parent $p\nif ($d) { [IO.Directory]::CreateDirectory($d) | Out-Null }\n'));
  assert.ok(run.script.includes(`if ($ms.Length -ne ${Buffer.byteLength(content)})`));
  reply({ stderr: 'Access denied\r\n', code: 1 });
  assert.deepEqual(await call(client, 'Write', { file_path: 'c.txt', content: 'x' }), { text: 'Access denied', isError: true });
});

test('Edit reads the bytes, replaces, and writes the new text back', async () => {
  reply({ stdout: Buffer.from('x = 1\r\ny = 2\r\n').toString('base64') });
  const before = lastRun().count;
  // The stand-in answers the write with the same reply, which the write ignores.
  assert.deepEqual(await call(client, 'Edit', { file_path: 'm.ps1', old_string: 'y = 2', new_string: 'y = 3\nz = 4' }),
    { text: 'Edited C:\\proj/m.ps1.', isError: false });
  const run = lastRun();
  assert.equal(run.count, before + 2);
  assert.equal(run.stdin.toString('utf8'), 'x = 1\r\ny = 3\r\nz = 4\r\n');
});

test('Glob matches the listing here; Grep builds the Select-String search', async () => {
  reply({ stdout: 'src/a.ts\r\nb.ts\r\nsrc/c.js\r\n' });
  assert.deepEqual(await call(client, 'Glob', { pattern: '**/*.ts' }), { text: 'src/a.ts\nb.ts', isError: false });
  assert.match(lastRun().script, /^Velto-Cd 'C:\\proj'\nSet-Location -LiteralPath \(Velto-Path 'C:\\proj'\)\n/);

  reply({ stdout: 'src/a.ts:1:hit\r\n' });
  assert.deepEqual(await call(client, 'Grep', { pattern: "it's", glob: '*.ts' }), { text: 'src/a.ts:1:hit\r\n', isError: false });
  let script = lastRun().script;
  assert.ok(script.includes("Select-String -Pattern 'it''s' -CaseSensitive -ErrorAction SilentlyContinue"));
  assert.ok(script.includes("-Recurse -File -Force -Include '*.ts' -ErrorAction"));
  reply();
  assert.deepEqual(await call(client, 'Grep', { pattern: 'x', '-i': true, output_mode: 'count' }),
    { text: 'No matches found', isError: false });
  script = lastRun().script;
  assert.ok(!script.includes('-CaseSensitive'));
  assert.ok(script.includes('Group-Object Path'));
  reply({ stderr: 'Invalid regular expression: bad\r\n', code: 2 });
  assert.deepEqual(await call(client, 'Grep', { pattern: '(' }), { text: 'Invalid regular expression: bad', isError: true });
});

test('Bash runs the command itself as the PowerShell script', async () => {
  reply({ stdout: 'out\r\n', stderr: 'warn\r\n', code: 3 });
  assert.deepEqual(await call(client, 'Bash', { command: 'Get-ChildItem | Select-Object Name' }),
    { text: 'out\nwarn\n[exit code 3]', isError: true });
  assert.equal(lastRun().script, "Velto-Cd 'C:\\proj'\nGet-ChildItem | Select-Object Name");
});
