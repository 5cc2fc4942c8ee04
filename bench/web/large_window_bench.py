#!/usr/bin/env python3
"""Large inputs in the real velto window under Xvfb (WebKitGTK, as a person
sees it), driven over WebDriver.

  large_window_bench.py <velto binary> [--against OTHER_VELTO] [--rounds N] [part ...]

Parts (all by default):
  note      the brain tab: a note of 450 KB, then one of 20 MB, clicked in the
            list: the click to its first lines on screen, the page's longest
            stall and how many stalls over 50 ms in the 10 s after the click,
            each search keystroke with the note open (from the answer's
            arrival in the page to the painted list), and the web process's
            resident memory.
  reply     a chat with the claude stand-in answering one reply of 5 M
            characters: the message sent to the reply's end on screen, the
            page's longest stall and its stalls over 50 ms.
  rest      a chat showing one reply of 8 M characters, and one showing a short
            reply, in velto's normal start (no compositing, as
            rest_window_bench.py's views): 30 s and 70 s after the turn
            without input (the agents panel's elapsed time shows seconds in
            the first minute), the CPU of velto and its WebKit processes over
            10 s (% of one core).

A stall is a gap in a heartbeat the page runs (a zero-delay timer that
schedules itself): nothing else of the page runs in it. With
`--against OTHER_VELTO` (an earlier build, its desktop library beside it)
both builds run in alternating rounds (`--rounds N`, 2 by default)."""

import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
from window_driver import WindowSession  # noqa: E402
from rest_window_bench import MODES, rest_cpu_threads, fmt_threads, status_kib  # noqa: E402

STANDINS = os.path.join(HERE, "..", "..", "tests", "standins", "chat")
PID = "11111111-1111-4111-8111-111111111111"

# The page's heartbeat: every gap between two of its turns, from the moment it starts.
HEARTBEAT = r"""
const hb = window.__hb = { gaps: [], last: performance.now(), on: true };
const tick = () => {
  const now = performance.now();
  const gap = now - hb.last;
  if (gap > 50) hb.gaps.push(gap);
  hb.max = Math.max(hb.max || 0, gap);
  hb.last = now;
  if (hb.on) setTimeout(tick, 0);
};
setTimeout(tick, 0);
"""
STALLS = "const hb = window.__hb; hb.on = false; return { max: hb.max || 0, over: hb.gaps.length };"


def section(i):
    return "\n\n".join([
        "## Sección %d" % i,
        "Texto de la sección %d con **negrita**, _cursiva_, `código`, un enlace a [[Nota %d]] y otro a "
        "[web](https://example.org/%d)." % (i, i % 40, i),
        "- punto uno de %d\n- punto dos con [[Otra]]\n  - dentro" % i,
        "```ts\nconst x%d = %d;\nexport default x%d;\n```" % (i, i, i),
        "| a | b |\n|---|---|\n| %d | %d |" % (i, i * 2),
        "> Cita %d: lo que se decidió, y por qué." % i,
    ]) + "\n\n"


def big_note(size):
    """A note of the usual markdown, about `size` bytes, as bench/web/brain_note_bench.mjs makes it."""
    parts = ["---\ntags: [grande, registro]\n---\n# Registro grande\n"]
    n = len(parts[0].encode())
    i = 0
    while n < size:
        block = section(i)
        parts.append(block)
        n += len(block.encode())
        i += 1
    parts.append("Última línea de la nota grande.\n")
    return "".join(parts)


def make_vault(folder):
    vault = os.path.join(folder, "vault")
    os.makedirs(os.path.join(vault, "Global"), exist_ok=True)
    for i in range(40):
        with open(os.path.join(vault, "Global", "Nota %d.md" % i), "w", encoding="utf-8") as f:
            f.write("# Nota %d\nSobre la tarjeta %d y los pagos.\n" % (i, i))
    with open(os.path.join(vault, "Global", "Otra.md"), "w", encoding="utf-8") as f:
        f.write("otra\n")
    for name, size in (("Grande", 450 * 1024), ("Enorme", 20 * 1024 * 1024)):
        with open(os.path.join(vault, "Global", name + ".md"), "w", encoding="utf-8") as f:
            f.write(big_note(size))
    return vault


def fmt_ms(xs):
    return "median %.0f ms (%s)" % (statistics.median(xs), ", ".join("%.0f" % x for x in xs))


def note_round(velto, vault, out):
    w = WindowSession(velto)
    w.write_store({"settings": {"theme": "dark", "brain": {"vault": vault}},
                   "tabs": {"tabs": [{"key": "b", "kind": "brain", "projectId": ""}],
                            "layout": {"type": "group", "id": "g", "keys": ["b"], "active": "b"},
                            "activeGroupId": "g"}})
    try:
        w.open()
        w.wait_for("return document.querySelectorAll('.note-row').length >= 40", 60)
        for name in ("Grande", "Enorme"):
            time.sleep(2)
            w.wait_for("return !!document.querySelector('.note-row[data-path=\"Global/' + arguments[0] + '.md\"]')", 60, name)
            w.script(HEARTBEAT)
            w.script("""
              const row = document.querySelector('.note-row[data-path="Global/' + arguments[0] + '.md"]');
              const o = window.__open = { start: performance.now() };
              row.click();
              const check = () => {
                const md = document.querySelector('.note-editor[data-note-path="Global/' + arguments[0] + '.md"] .note-md');
                if (md && md.firstElementChild && md.textContent.includes('Registro grande')) o.first = performance.now() - o.start;
                else requestAnimationFrame(check);
              };
              requestAnimationFrame(check);""", name)
            w.wait_for("return window.__open.first !== undefined", 600)
            first = w.script("return window.__open.first")
            time.sleep(10)
            stalls = w.script(STALLS)
            painted = search_keys(w)
            rss = status_kib([w.web_process()], "VmRSS") / 1024
            out.setdefault(name, []).append((first, stalls["max"], stalls["over"], painted, rss))
            print("  %s: first lines %.0f ms; longest stall %.0f ms, %d over 50 ms; search painted %s; web process %.0f MiB"
                  % (name, first, stalls["max"], stalls["over"], fmt_ms(painted), rss), flush=True)
    finally:
        w.close()


# Records when each brain_search answer reaches the page and when the list after it is painted.
SEARCH_HOOK = r"""
if (!window.__sh) {
  const sh = window.__sh = { ids: new Set(), painted: [] };
  const handler = window.webkit.messageHandlers.velto;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (text) => {
    try { const m = JSON.parse(text); if (m.cmd === 'brain_search') sh.ids.add(m.id); } catch (e) {}
    return post(text);
  };
  const receive = window.__veltoReceive;
  window.__veltoReceive = (m) => {
    const mine = m && typeof m === 'object' && sh.ids.has(m.id);
    const at = performance.now();
    receive(m);
    if (mine) requestAnimationFrame(() => setTimeout(() => sh.painted.push(performance.now() - at), 0));
  };
}
"""


def search_keys(w):
    w.script(SEARCH_HOOK)
    w.script("window.__sh.painted = []")
    field = w.find("//input[@aria-label='Buscar en el cerebro']")
    typed = 0
    for q in ["t", "ta", "tar", "tarj", "tarjeta", "pagos", "nota", "sección 12"]:
        w.cmd("POST", "/element/%s/clear" % field, {})
        w.cmd("POST", "/element/%s/value" % field, {"text": q})
        typed += 1
        w.wait_for("return window.__sh.painted.length >= arguments[0]", 30, typed)
    painted = w.script("return window.__sh.painted")
    w.cmd("POST", "/element/%s/clear" % field, {})
    return painted


def chat_session(velto, folder, home, env=None):
    w = WindowSession(velto, env_extra=dict(env or {}, HOME=home, SHELL="/bin/sh"))
    w.write_store({"projects": [{"id": PID, "name": "bench", "path": folder, "machineId": "local", "color": "#7fb069"}],
                   "settings": {"theme": "dark"},
                   "tabs": {"tabs": [{"key": "c", "kind": "chat", "projectId": PID, "agent": "claude"}],
                            "layout": {"type": "group", "id": "g", "keys": ["c"], "active": "c"},
                            "activeGroupId": "g"}})
    w.open()
    w.wait_for("return !!document.querySelector('.chat-view .composer-text')", 60)
    return w


def send(w, text):
    el = w.find("//textarea[contains(@class,'composer-text')]")
    w.cmd("POST", "/element/%s/value" % el, {"text": text + "\ue007"})


REPLY_END = ("const md = document.querySelector('.item-assistant .chat-md');"
             "return !!md && !!md.lastElementChild && md.lastElementChild.textContent.endsWith('FIN')")


def reply_round(velto, folder, home, out, size=5_000_000):
    w = chat_session(velto, folder, home)
    try:
        time.sleep(2)
        w.script(HEARTBEAT)
        t0 = time.time()
        send(w, "huge %d" % size)
        w.wait_for(REPLY_END, 900)
        whole = (time.time() - t0) * 1000
        time.sleep(5)
        stalls = w.script(STALLS)
        rss = status_kib([w.web_process()], "VmRSS") / 1024
        out.append((whole, stalls["max"], stalls["over"], rss))
        print("  5 M characters: on screen after %.0f ms; longest stall %.0f ms, %d over 50 ms; web process %.0f MiB"
              % (whole, stalls["max"], stalls["over"], rss), flush=True)
    finally:
        w.close()


def rest_round(velto, folder, home, out):
    normal = dict(MODES)["normal start (no compositing)"]
    for label, text, done in (("short reply", "hola", "return !!document.querySelector('.chat-view[data-status=idle] .item-result')"),
                              ("8 M characters", "huge 8000000", REPLY_END)):
        w = chat_session(velto, folder, home, normal)
        try:
            send(w, text)
            w.wait_for(done, 900)
            w.wait_for("return !!document.querySelector('.chat-view[data-status=idle] .item-result')", 120)
            w.script("document.activeElement && document.activeElement.blur()")
            start = time.time()
            for after in (30, 70):
                time.sleep(max(0, start + after - time.time()))
                (total, _), busy = rest_cpu_threads(w.driver.pid)
                out.setdefault("%s, %d s after" % (label, after), []).append(total)
                print("  %s, %d s after: %.1f %% of a core%s" % (label, after, total, fmt_threads(busy)), flush=True)
        finally:
            w.close()


def main():
    argv = sys.argv[1:]
    against, rounds = None, 2
    if "--against" in argv:
        at = argv.index("--against")
        against = os.path.abspath(argv[at + 1])
        del argv[at:at + 2]
    if "--rounds" in argv:
        at = argv.index("--rounds")
        rounds = int(argv[at + 1])
        del argv[at:at + 2]
    velto = os.path.abspath(argv[0])
    parts = argv[1:] or ["note", "reply", "rest"]
    builds = [("velto", velto)] + ([("before", against)] if against else [])
    folder = tempfile.mkdtemp(prefix="velto-large-bench-")
    home = os.path.join(folder, "home")
    os.makedirs(home)
    with open(os.path.join(home, ".profile"), "w") as f:
        f.write('PATH="%s:$PATH"; export PATH\n' % os.path.abspath(STANDINS))
    project = os.path.join(folder, "project")
    os.makedirs(project)
    try:
        with open("/proc/loadavg") as f:
            print("load average at the start: " + " ".join(f.read().split()[:3]))
        vault = make_vault(folder) if "note" in parts else None
        results = {name: {} for name, _ in builds}
        for r in range(rounds):
            for name, binary in builds[r % len(builds):] + builds[:r % len(builds)]:
                res = results[name]
                for part in parts:
                    print("round %d, %s, %s:" % (r + 1, name, part), flush=True)
                    if part == "note":
                        note_round(binary, vault, res.setdefault("note", {}))
                    elif part == "reply":
                        reply_round(binary, project, home, res.setdefault("reply", []))
                    elif part == "rest":
                        rest_round(binary, project, home, res.setdefault("rest", {}))
        with open("/proc/loadavg") as f:
            print("load average at the end: " + " ".join(f.read().split()[:3]))
        for name, res in results.items():
            for note, runs in res.get("note", {}).items():
                print("%s, note %s: first lines %s; longest stall %s; stalls over 50 ms %s; search painted median %s ms"
                      % (name, note, fmt_ms([r[0] for r in runs]), fmt_ms([r[1] for r in runs]),
                         "/".join(str(r[2]) for r in runs), "/".join("%.0f" % statistics.median(r[3]) for r in runs)))
            if res.get("reply"):
                runs = res["reply"]
                print("%s, reply of 5 M characters: on screen %s; longest stall %s; stalls over 50 ms %s"
                      % (name, fmt_ms([r[0] for r in runs]), fmt_ms([r[1] for r in runs]), "/".join(str(r[2]) for r in runs)))
            for label, runs in res.get("rest", {}).items():
                print("%s, at rest with a %s: %s %% of a core" % (name, label, "/".join("%.1f" % x for x in runs)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
