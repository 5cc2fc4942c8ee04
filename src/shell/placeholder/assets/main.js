// Stand-in page, shown until the web interface is built: proves that the
// bridge answers by asking the core for the login shell.
const pending = new Map();
let next = 1;
window.__veltoReceive = (msg) => {
  if (msg.id === undefined) return;
  const p = pending.get(msg.id);
  if (!p) return;
  pending.delete(msg.id);
  if ('ok' in msg) p.resolve(msg.ok);
  else p.reject(msg.err);
};
function invoke(cmd, args = {}) {
  return new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.velto.postMessage(JSON.stringify({ id, cmd, args }));
  });
}
const status = document.getElementById('status');
invoke('default_shell').then(
  (shell) => { status.textContent = 'Shell: ' + shell; },
  (err) => { status.textContent = String(err); },
);
