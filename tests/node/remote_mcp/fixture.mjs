// The sshd fixture and `velto --mcp-remote` started as the fixture's client
// account, reached through the official MCP client or as a raw process.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const SOURCE = process.env.VELTO_SOURCE_DIR ?? path.resolve(import.meta.dirname, '../../..');
export const FIXTURE = path.join(SOURCE, 'tests/fixtures/sshd_fixture.sh');
export const VELTO = process.env.VELTO_BIN;
if (!VELTO) throw new Error('VELTO_BIN must name the built velto');

// Starts one sshd; it stops when this process goes away.
export function startSshd() {
  const out = execFileSync(FIXTURE, ['start', '--parent', String(process.pid)], { encoding: 'utf8' });
  const env = {};
  for (const line of out.split('\n')) {
    const eq = line.indexOf('=');
    if (eq > 0) env[line.slice(0, eq)] = line.slice(eq + 1);
  }
  if (env.VELTO_SSHD_READY !== '1') throw new Error('sshd fixture did not start:\n' + out);
  return env;
}

export function stopSshd(env) {
  if (env?.VELTO_SSHD_DIR) execFileSync(FIXTURE, ['stop', env.VELTO_SSHD_DIR]);
}

// Writes files (name -> string or Buffer) under `root`, owned by `user`.
export function putFiles(root, user, files) {
  for (const [name, body] of Object.entries(files)) {
    const p = path.join(root, name);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, body);
  }
  execFileSync('chown', ['-R', `${user}:`, root]);
}

function serverArgs(env, target, port, folder) {
  return ['client', env.VELTO_SSHD_DIR, VELTO, '--mcp-remote', target, port, folder];
}

// An MCP client connected to a new server for `folder` on `target`.
export async function connect(env, target, folder, port = '-') {
  const transport = new StdioClientTransport({
    command: FIXTURE,
    args: serverArgs(env, target, port, folder),
    stderr: 'pipe',
  });
  const client = new Client({ name: 'velto-tests', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

// The server as a plain child process: lines in, lines out.
export function spawnServer(env, target, folder, port = '-', extra = null) {
  const args = extra ?? serverArgs(env, target, port, folder);
  const child = spawn(FIXTURE, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  // A server that has already ended (the tests that end it) refuses what is still written.
  child.stdin.on('error', () => {});
  let buffered = '';
  const lines = [];
  const waiters = [];
  let stderr = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    buffered += d;
    let nl;
    while ((nl = buffered.indexOf('\n')) >= 0) {
      lines.push(buffered.slice(0, nl));
      buffered = buffered.slice(nl + 1);
    }
    for (const w of waiters.splice(0)) w();
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('close', (code) => resolve(code)));
  return {
    child,
    lines,
    exited,
    stderr: () => stderr,
    rest: () => buffered,
    send(obj) {
      child.stdin.write((typeof obj === 'string' ? obj : JSON.stringify(obj)) + '\n');
    },
    // Resolves once `n` lines have arrived.
    async waitLines(n, ms = 30000) {
      const end = Date.now() + ms;
      while (lines.length < n) {
        if (Date.now() > end) throw new Error(`only ${lines.length} of ${n} lines: ${lines.join('\n')}`);
        await new Promise((r) => {
          waiters.push(r);
          setTimeout(r, 100);
        });
      }
      return lines;
    },
  };
}

// The text and error flag of one tool call.
export async function call(client, name, args) {
  const r = await client.callTool({ name, arguments: args });
  return { text: r.content[0].text, isError: r.isError };
}
