// The server's start on the target in one run: the instructions it reads
// there are the ones `initialize` answers, whatever the file holds, and a
// folder it cannot enter still gives a POSIX server with the one sentence.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSshd, stopSshd, putFiles, connect } from './fixture.mjs';

let env;
const tricky = 'a\n__VELTO_BEGIN__\n\n__VELTO_END_0000__ 1\n\u00e9 b';
before(() => {
  env = startSshd();
  putFiles(env.VELTO_SSHD_KEY_HOME, env.VELTO_SSHD_KEY_USER, { 'marks/CLAUDE.md': tricky, "sp ace/it's/AGENTS.md": 'quoted' });
});
after(() => stopSshd(env));

test('initialize answers what the start run read, and the one sentence where the folder is missing', async () => {
  const intro = (folder) =>
    `These tools work on the project folder \`${folder}\` on the remote machine \`${env.VELTO_SSHD_KEY_ALIAS}\` (Unix). Use them for every file and command of the project.`;
  const cases = [
    ['~/marks', "\n\nInstructions from the project's CLAUDE.md:\n" + tricky],
    ["~/sp ace/it's", "\n\nInstructions from the project's AGENTS.md:\nquoted"],
    ['~/missing', ''],
  ];
  for (const [folder, tail] of cases) {
    const client = await connect(env, env.VELTO_SSHD_KEY_ALIAS, folder);
    assert.equal(client.getInstructions(), intro(folder) + tail, folder);
    await client.close();
  }
});
