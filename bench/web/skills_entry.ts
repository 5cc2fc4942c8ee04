// The page side of the skills benchmark: the chat engine with the skills
// module plugged in, over the page's real bridge. Each measured opening uses
// a fresh skills instance, as a page that has just started.
import { disposeClosedChats, ensureChat } from "../../web/src/views/chat/engine/controller";
import { setChatEnvironment } from "../../web/src/views/chat/engine/environment";
import { projectExec, skillDelete, skillInstall, skillsCatalog, skillsImport, sshConnect, type Remote } from "../../web/src/lib/commands";
import { skillsHookFor } from "../../web/src/views/skills/chats";
import { Skills } from "../../web/src/views/skills/skills";

declare global {
  interface Window {
    skillsBench?: typeof api;
  }
}

const freshSkills = () =>
  new Skills({ catalog: skillsCatalog, install: (c, id, r) => skillInstall(c, id, r), importSkills: skillsImport, remove: skillDelete });

setChatEnvironment({ ensureConnected: (remote) => sshConnect(remote) });

/** The next chat_start that leaves the page: when it left and the options it carried. */
function nextStart(): Promise<{ at: number; options: { systemPrompt?: string } }> {
  const handler = window.webkit!.messageHandlers!.velto!;
  const post = handler.postMessage.bind(handler);
  return new Promise((ok) => {
    handler.postMessage = (text: string) => {
      const call = JSON.parse(text);
      if (call.cmd === "chat_start") {
        handler.postMessage = post;
        ok({ at: performance.now(), options: call.args.options });
      }
      post(text);
    };
  });
}

let n = 0;
const api = {
  /** Opens a claude chat; answers the ms until its start left the page, and whether it had the skills section. */
  async open(cwd: string, remote: Remote, fresh: boolean): Promise<{ ms: number; section: boolean }> {
    if (fresh) setChatEnvironment({ skills: skillsHookFor(freshSkills()) });
    const key = `bench-${++n}`;
    const started = nextStart();
    const t0 = performance.now();
    ensureChat(key, { agent: "claude", cwd, remote });
    const start = await started;
    disposeClosedChats(new Set());
    return { ms: start.at - t0, section: (start.options.systemPrompt ?? "").startsWith("# Velto skills") };
  },
  /** One remote run over the same connection: `true` in the target's login shell. */
  async run(cwd: string, remote: Remote): Promise<number> {
    const t0 = performance.now();
    await projectExec({ cwd, remote, script: "true" });
    return performance.now() - t0;
  },
  /** The connection step alone, over the live control connection. */
  async connect(remote: Remote): Promise<number> {
    const t0 = performance.now();
    await sshConnect(remote);
    return performance.now() - t0;
  },
  /** Installs the skills once, as an earlier page did, so the machine has them current. */
  async prepare(cwd: string, remote: Remote): Promise<number> {
    const s = freshSkills();
    return (await s.installAllSkills(cwd, remote)).size;
  },
};

window.skillsBench = api;
