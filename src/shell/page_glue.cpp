#include "shell/page_glue.hpp"

namespace velto {

// Links that open outside the app, and the page's alert and confirm as
// native dialogs. Calls
// of this script use negative ids and are answered to __veltoShellReceive.
const char* const kPageGlueScript = R"JS((() => {
  if (window.__veltoShellReceive) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velto;
  if (!handler) return;
  const pending = new Map();
  let next = -1;
  window.__veltoShellReceive = (msg) => {
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    if ('ok' in msg) p.resolve(msg.ok); else p.reject(msg.err);
  };
  const call = (cmd, args) => new Promise((resolve, reject) => {
    const id = next--;
    pending.set(id, { resolve, reject });
    handler.postMessage(JSON.stringify({ id, cmd, args }));
  });
  const ignore = () => {};

  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const path = e.composedPath ? e.composedPath() : [];
    const a = path.find((n) => n instanceof HTMLAnchorElement && n.href);
    if (!a) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(a.href, window.location.href); } catch (_) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    call('plugin:opener|open_url', { url: url.href }).catch(ignore);
  });

  window.alert = (message) => {
    call('plugin:dialog|message', { message: String(message), kind: 'info' }).catch(ignore);
  };
  window.confirm = (message) =>
    call('plugin:dialog|message', { message: String(message), kind: 'info', buttons: 'OkCancel' });
})();
)JS";

}  // namespace velto
