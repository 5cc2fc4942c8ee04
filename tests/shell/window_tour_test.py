"""A first-time tour of the real velto window under Xvfb, driven by
WebKitWebDriver: a fresh home, a local git project added through the
projects pane, then a terminal, a chat with a scripted claude, the brain
("Dezivaz": list, editor, activity, graph) and every section of the
settings dialog, each pictured from the X screen in the dark and the light
theme. No console error and no policy violation may happen on the way.

Environment (set by CTest): VELTO_EXE, VELTO_ARTIFACT_DIR, VELTO_ROOT_SHOT.
The pictures land in $VELTO_ARTIFACT_DIR/tour/<view>-<theme>.png."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import WindowSession, deadline_in, picture_has_content  # noqa: E402

STANDINS = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standins"))
SECTIONS = [("Apariencia", "appearance"), ("Terminal", "terminal"), ("Agentes", "agents"),
            ("Modelos locales", "local"), ("Skills", "skills")]
THEMES = [("Oscuro", "dark"), ("Claro", "light")]

# Installed in the page right after it loads: every console error, uncaught
# error, unhandled rejection and policy violation is kept; the native folder
# dialog answers with the folder in window.__tourFolder.
WATCH = r"""
if (!window.__tour) {
  const t = window.__tour = { errors: [], violations: [] };
  const text = (v) => { try { return v instanceof Error ? v.stack || String(v) : typeof v === 'string' ? v : JSON.stringify(v); } catch (e) { return String(v); } };
  const error = console.error.bind(console);
  console.error = (...args) => { t.errors.push('console.error: ' + args.map(text).join(' ')); error(...args); };
  window.addEventListener('error', (e) => t.errors.push('error: ' + (e.message || text(e.error))));
  window.addEventListener('unhandledrejection', (e) => t.errors.push('unhandled rejection: ' + text(e.reason)));
  document.addEventListener('securitypolicyviolation', (e) => t.violations.push(e.violatedDirective + ' ' + e.blockedURI));
  const handler = window.webkit.messageHandlers.velto;
  const send = handler.postMessage.bind(handler);
  handler.postMessage = (line) => {
    const call = JSON.parse(line);
    if (call.cmd === 'plugin:dialog|open' && window.__tourFolder) {
      setTimeout(() => window.__veltoReceive({ id: call.id, ok: window.__tourFolder }));
      return;
    }
    send(line);
  };
}
return true;
"""


def claude_script(project):
    """The scripted conversation: a read, a command that asks first, and a markdown answer."""
    readme = os.path.join(project, "README.md")
    return [
        {"wait": {"type": "user"}},
        {"send": {"type": "system", "subtype": "init", "session_id": "tour-0001", "cwd": project,
                  "model": "claude-sonnet-4-5", "permissionMode": "default", "slash_commands": ["compact", "review"]}},
        {"send": {"type": "stream_event", "event": {"type": "content_block_delta", "index": 0,
                                                     "delta": {"type": "text_delta", "text": "I'll look at the project first."}}}},
        {"send": {"type": "assistant", "message": {"content": [{"type": "text", "text": "I'll look at the project first."}],
                                                   "usage": {"input_tokens": 1200, "cache_read_input_tokens": 300, "output_tokens": 20}}}},
        {"send": {"type": "assistant", "message": {"content": [{"type": "tool_use", "id": "toolu_1", "name": "Read",
                                                                "input": {"file_path": readme}}]}}},
        {"send": {"type": "user", "message": {"content": [{"type": "tool_result", "tool_use_id": "toolu_1",
                                                           "content": "1\t# Tour app\n2\tA small app.\n"}]}}},
        {"send": {"type": "assistant", "message": {"content": [{"type": "tool_use", "id": "toolu_2", "name": "Bash",
                                                                "input": {"command": "git log --oneline",
                                                                          "description": "Show the history"}}]}}},
        {"send": {"type": "control_request", "request_id": "req-1",
                  "request": {"subtype": "can_use_tool", "tool_name": "Bash", "tool_use_id": "toolu_2",
                              "input": {"command": "git log --oneline", "description": "Show the history"},
                              "permission_suggestions": [{"type": "addRules", "rules": [{"toolName": "Bash", "ruleContent": "git log:*"}],
                                                          "behavior": "allow", "destination": "session"}]}}},
        {"wait": {"type": "control_response", "response": {"request_id": "req-1"}}},
        {"send": {"type": "user", "message": {"content": [{"type": "tool_result", "tool_use_id": "toolu_2",
                                                           "content": "3f2a1c9 First commit"}]}}},
        {"send": {"type": "assistant", "message": {"content": [{"type": "text", "text":
            "## What is here\n\nThe project has **one commit** and a `README.md`:\n\n"
            "- `README.md`: the title and one line\n- no tests yet\n\n"
            "```sh\ngit log --oneline\n```\n\n| file | lines |\n|---|---|\n| README.md | 2 |\n"}],
            "usage": {"input_tokens": 2400, "cache_read_input_tokens": 600, "output_tokens": 90}}}},
        {"send": {"type": "result", "subtype": "success", "total_cost_usd": 0.0123, "duration_ms": 1500, "ttft_ms": 200,
                  "is_error": False, "modelUsage": {"claude-sonnet-4-5": {"contextWindow": 200000}}}},
    ]


class WindowTourTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="velto-tour-home-")
        cls.project = os.path.join(cls.home, "tour-app")
        os.makedirs(cls.project)
        with open(os.path.join(cls.project, "README.md"), "w") as f:
            f.write("# Tour app\nA small app.\n")
        git = ["git", "-C", cls.project, "-c", "user.name=Ana", "-c", "user.email=ana@example.com"]
        subprocess.run(git + ["init", "-q", "-b", "main"], check=True)
        subprocess.run(git + ["add", "."], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "First commit"], check=True)
        # claude (the scripted stand-in) is on the login PATH.
        with open(os.path.join(cls.home, ".profile"), "w") as f:
            f.write('PATH="%s:$PATH"; export PATH\n' % STANDINS)
        os.makedirs(os.path.join(cls.home, "standin"))
        with open(os.path.join(cls.home, "standin", "script.json"), "w") as f:
            json.dump(claude_script(cls.project), f)
        # A few notes in the default brain folder, linked to each other.
        cls.vault = os.path.join(cls.home, "Velto Dezivaz")
        for folder, title, body in [
                ("Global", "Cómo trabajo", "Commits pequeños. Ver [[Decisiones]] y [[Estilo]]."),
                ("Global", "Decisiones", "- Usamos CMake\n- Tests reales\n\nVer [[Cómo trabajo]]."),
                ("Global", "Estilo", "Código corto. #estilo"),
                ("Proyectos/tour-app", "Arquitectura", "Una sola app. Ver [[Decisiones]] y [[Pendiente]].")]:
            os.makedirs(os.path.join(cls.vault, folder), exist_ok=True)
            with open(os.path.join(cls.vault, folder, title + ".md"), "w", encoding="utf-8") as f:
                f.write("# %s\n%s\n" % (title, body))
        cls.w = WindowSession(os.environ["VELTO_EXE"], env_extra={"HOME": cls.home, "SHELL": "/bin/bash"})
        cls.out = os.path.join(os.environ.get("VELTO_ARTIFACT_DIR", "."), "tour")
        shutil.rmtree(cls.out, ignore_errors=True)
        os.makedirs(cls.out)
        cls.w.open()
        cls.w.wait_for("return document.readyState === 'complete' && !!document.querySelector('.sidebar')", 30)
        cls.w.script(WATCH)

    @classmethod
    def tearDownClass(cls):
        cls.w.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    # --- helpers -------------------------------------------------------
    def type_into(self, css, text):
        el = self.w.cmd("POST", "/element", {"using": "css selector", "value": css})
        self.w.cmd("POST", "/element/%s/value" % list(el.values())[0], {"text": text})

    def wait(self, code, what, timeout=30):
        self.assertTrue(self.w.wait_for("return !!(%s)" % code, timeout), what)

    def shot(self, view, theme):
        self.w.settle(1.0)  # entrance animations, then the painted frame reaches the X screen
        path = self.w.root_shot(os.path.join(self.out, "%s-%s.png" % (view, theme)))
        self.assertTrue(picture_has_content(path), path + " is one flat colour")
        self.shots.append(path)

    def tab(self, kind):
        self.w.script("[...document.querySelectorAll('.tab')].find(t => t.dataset.kind === arguments[0]).click()", kind)
        self.wait("document.querySelector('.tab.active[data-kind=%s]')" % kind, kind + " tab active", 10)

    def terminal_text(self):
        return self.w.script("const r = document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows');"
                             "return r ? r.innerText : '';")

    def settings(self, theme_label, theme):
        """Opens the dialog, picks the theme, pictures every section and closes it."""
        self.w.click("//aside[contains(@class,'sidebar')]//button[contains(., 'Ajustes')]")
        self.wait("document.querySelector('[role=dialog][aria-label=Ajustes]')", "the settings dialog", 10)
        self.w.click("//*[@role='radiogroup']//button[@role='radio'][normalize-space(.)='%s']" % theme_label)
        self.wait("document.querySelector('.app').getAttribute('data-theme') === '%s'" % theme, "theme " + theme, 10)
        for label, name in SECTIONS:
            self.w.click("//nav[@aria-label='Secciones']/button[normalize-space(.)='%s']" % label)
            self.wait("document.querySelector('.settings-section-title')?.textContent === %s" % json.dumps(label),
                      "section " + label, 10)
            if name == "agents":
                time.sleep(2.0)  # the installed-and-logged-in checks answer
            self.shot("settings-" + name, theme)
        self.w.click("//button[@aria-label='Cerrar ajustes']")
        self.wait("!document.querySelector('[role=dialog][aria-label=Ajustes]')", "the dialog closes", 10)

    def machine_form(self, theme):
        """The projects pane's form for a remote machine, opened and cancelled."""
        self.w.script("document.querySelector('.pane-header .icon-btn[title=\"Añadir equipo remoto (SSH)\"]').click()")
        self.wait("document.querySelector('.sidebar form')", "the add-machine form", 10)
        self.shot("projects-form", theme)
        self.w.click("//aside[contains(@class,'sidebar')]//form//button[normalize-space(.)='Cancelar']")
        self.wait("!document.querySelector('.sidebar form')", "the form closes", 10)

    def all_notes(self):
        """The brain tab opens on its project's notes; the tour looks at all of them."""
        self.wait("document.querySelector('.tab-view:not([hidden]) .brain-scope option[value=all]')", "the brain tab")
        # Picked again until it holds: a tab still opening may set its project's scope after the first pick.
        pick = ("const s = document.querySelector('.tab-view:not([hidden]) .brain-scope');"
                "if (s.value !== 'all') {"
                "  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'all');"
                "  s.dispatchEvent(new Event('change', { bubbles: true })); }"
                "return false;")
        held = "return document.querySelector('.tab-view:not([hidden]) .brain-scope').value === 'all'"
        for _ in range(10):
            self.w.script(pick)
            if self.w.wait_for(held, 1) and not self.w.wait_for(held.replace("=== 'all'", "!== 'all'"), 0.5):
                return
        self.fail("the brain tab kept its project's notes")

    def brain(self, theme):
        self.tab("brain")
        self.all_notes()
        self.w.click("//button[normalize-space(.)='Notas' and @aria-pressed]")
        self.wait("document.querySelectorAll('.note-row').length >= 5", "the note list")
        self.shot("brain-list", theme)
        self.w.click("//*[contains(@class,'note-row')][contains(., 'Arquitectura')]")
        self.wait("document.querySelectorAll('.wiki-link').length === 2", "the note in read mode")
        self.shot("brain-editor", theme)
        self.w.click("//button[normalize-space(.)='Actividad']")
        self.wait("document.querySelector('.change-card')", "the activity list")
        if not self.w.script("return !!document.querySelector('.change-card .code-block')"):
            self.w.click("//button[normalize-space(.)='Ver cambios']")
        self.wait("document.querySelector('.change-card .code-block')", "the change's differences", 10)
        self.shot("brain-activity", theme)
        self.w.click("//button[normalize-space(.)='Grafo']")
        self.wait("window.__veltoGraph && !window.__veltoGraph.running", "the graph settles", 120)
        self.shot("brain-graph", theme)

    # --- the tour ------------------------------------------------------
    def test_tour(self):
        w = self.w
        self.shots = []

        # Dark first: the settings, then the empty window.
        self.settings("Oscuro", "dark")
        self.wait("document.querySelector('.placeholder')", "the empty group")
        self.shot("empty", "dark")
        self.machine_form("dark")

        # The project, added with the projects pane's "+" (the folder dialog answers for the user).
        w.script("window.__tourFolder = arguments[0]", self.project)
        w.script("document.querySelector('.machine-header .icon-btn[aria-label=\"Añadir proyecto\"]').click()")
        self.wait("document.querySelector('.project-row')", "the project row")
        self.assertEqual(w.script("return document.querySelector('.project-row .item-label').textContent"), "tour-app")

        # A chat tab opens from the project row; "+" opens a terminal beside it.
        w.script("document.querySelector('.project-row').click()")
        self.wait("document.querySelector('.chat-view .start-screen .composer-text')", "the chat's start screen")
        self.shot("chat-start", "dark")
        w.script("document.querySelector('.tab-actions .icon-btn').click()")
        self.wait("document.querySelector('.tab-view:not([hidden]) .terminal-host .xterm-rows')", "the terminal")
        self.type_into(".tab-view:not([hidden]) .terminal-host .xterm-helper-textarea",
                       "git log --oneline; echo tour-$((6*7))\ue007")
        deadline = deadline_in(30)
        while "tour-42" not in self.terminal_text() and time.time() < deadline:
            time.sleep(0.1)
        self.assertIn("tour-42", self.terminal_text())
        self.assertIn("First commit", self.terminal_text())
        self.shot("terminal", "dark")

        # The chat: a question, a permission card, an answer.
        self.tab("chat")
        self.type_into(".tab-view:not([hidden]) .chat-view .composer-text", "What is in this project?\ue007")
        self.wait("document.querySelector('.item-permission.card .perm-allow')", "the permission card", 60)
        self.shot("chat-permission", "dark")
        w.script("document.querySelector('.perm-allow').click()")
        self.wait("document.querySelector('.chat-view[data-status=idle] .item-result')", "the turn's result", 60)
        self.wait("document.querySelector('.chat-view .chat-md table')", "the markdown answer", 10)
        self.shot("chat", "dark")

        # The brain: a note written in the editor, and an agent's change for the activity list.
        self.w.click("//aside[contains(@class,'sidebar')]//button[contains(., 'Dezivaz')]")
        self.all_notes()
        self.wait("document.querySelectorAll('.note-row').length >= 4", "the note list")
        self.w.click("//button[normalize-space(.)='Nueva nota']")
        self.wait("document.querySelector('textarea[aria-label=\"Contenido de la nota\"]')", "the editor")
        self.type_into("textarea[aria-label=\"Contenido de la nota\"]", "# Pendiente\ue007Añadir tests.\ue007")
        self.shot("brain-edit", "dark")
        done = w.invoke("brain_agent_call", {
            "vault": self.vault, "project": "tour-app", "agent": "Claude", "name": "brain_write",
            "input": {"note": "Arquitectura", "content": "# Arquitectura\nUna sola app, sin servidor.\n"
                      "Ver [[Decisiones]] y [[Pendiente]].\n", "reason": "Lo pidió el usuario"}})
        self.assertIn("ok", done, done)
        w.script("window.dispatchEvent(new Event('focus'))")
        self.brain("dark")

        # Light: the settings again, then every view.
        self.settings("Claro", "light")
        self.machine_form("light")
        self.tab("terminal")
        self.shot("terminal", "light")
        self.tab("chat")
        self.shot("chat", "light")
        self.brain("light")
        # Every tab closed leaves the empty group.
        while w.script("return document.querySelectorAll('.tab .tab-close').length"):
            w.script("document.querySelector('.tab .tab-close').click()")
            time.sleep(0.3)
        self.wait("document.querySelector('.placeholder')", "the empty group")
        self.shot("empty", "light")

        tour = w.script("return window.__tour")
        self.assertEqual(tour["violations"], [], "content security policy violations")
        self.assertEqual(tour["errors"], [], "console errors")
        print("screenshots:\n  " + "\n  ".join(self.shots))


if __name__ == "__main__":
    unittest.main(verbosity=2)
