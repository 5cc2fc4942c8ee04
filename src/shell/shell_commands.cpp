/*
 * Connects the page's opener, dialog and window commands to GTK. Every handler registered here
 * goes through one wrapper, which packs the call into a heap job and posts it to the main loop,
 * because GTK is to be used from that thread only. The wrapper returns at once and the reply
 * travels with the job, to be given when the command has run or, for a dialog, when it closes. The
 * window must outlive the registered handlers and any job still waiting, since both hold it by
 * address.
 */
#include "shell/shell_commands.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velto {

namespace {

using WindowCommand = Answer (*)(DesktopWindow& w, ArgReader& a);

// A window command runs on the main thread, over its own copy of the call,
// and answers from there.
Handler on_main_thread(DesktopWindow& w, WindowCommand run) {
  return [&w, run](ArgReader& a) {
    struct Job {
      DesktopWindow* w;
      WindowCommand run;
      std::string name;
      CallPayload payload;
      AppHost* host;
      Reply reply;
    };
    // The calling handler returns before the job runs, so the job owns copies of the name and
    // payload and takes over the reply. The window and the host are held by pointer only and must
    // still exist when the main loop gets to it.
    auto* job = new Job{&w, run, a.command(), a.payload(), &a.host(), a.take_reply()};
    g_idle_add(
        [](gpointer p) -> gboolean {
          // Takes ownership first, so the job is freed however the command ends.
          std::unique_ptr<Job> j(static_cast<Job*>(p));
          run_handler([&j](ArgReader& r) { return j->run(*j->w, r); }, j->name, j->payload, *j->host,
                      std::move(j->reply));
          // The source must go after one run: the job is deleted on return, and a second run would
          // read freed memory.
          return G_SOURCE_REMOVE;
        },
        job);
    return answer_null();  // answered from the main thread
  };
}

// The bool parameter turns GTK's gboolean and masked state bits into a JSON true or false. The
// iconified bit, for instance, has the value 2 and would otherwise go out as a number.
Answer yes(bool b) { return answer_json(json(b)); }

// GTK measures in logical pixels and the page is given device pixels: 800 x 600 at scale 2 is
// answered as 1600 x 1200. The outer size includes the window manager's frame; while the window
// has no GdkWindow yet, it falls back to the inner size.
json window_size(GtkWindow* win, bool outer) {
  int wdt = 0, hgt = 0;
  gtk_window_get_size(win, &wdt, &hgt);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
  if (outer) {
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(win))) {
      GdkRectangle r;
      gdk_window_get_frame_extents(g, &r);
      wdt = r.width, hgt = r.height;
    }
  }
  return {{"width", wdt * scale}, {"height", hgt * scale}};
}

// Scaled like the sizes, so positions and sizes given to the page share one unit: (100, 50) at
// scale 2 becomes (200, 100).
Answer window_position(DesktopWindow& w, ArgReader&) {
  int x = 0, y = 0;
  gtk_window_get_position(w.window, &x, &y);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  return answer_json(json{{"x", x * scale}, {"y", y * scale}});
}

// Before the window is realized there is no GdkWindow and no state bit is set, so minimized and
// fullscreen both read as false.
GdkWindowState window_state(GtkWindow* win) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(win));
  return g ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
}

// Reads the same GTK setting that set_theme writes, so a theme chosen by the page is what it reads
// back.
bool prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

// The address was checked against the opener's patterns before the call came here.
Answer open_url(DesktopWindow& w, ArgReader& a) {
  open_with_system(w, a.text("url"));
  return answer_null();
}

// Takes a string or an array under "paths", or under "path" when the first is not found. Array
// entries that are not strings are skipped, so ["/a", 3] reveals only /a; the call fails if
// nothing is left.
Answer reveal_item_in_dir(DesktopWindow& w, ArgReader& a) {
  std::vector<std::string> paths;
  const json* v = a.find("paths");
  if (!v) v = a.find("path");
  if (v && v->is_string()) paths.push_back(v->get<std::string>());
  if (v && v->is_array())
    for (const auto& e : *v)
      if (e.is_string()) paths.push_back(e.get<std::string>());
  if (paths.empty()) a.fail("paths", "command " + a.command() + " missing required key paths");
  reveal_in_file_manager(w, paths);
  return answer_null();
}

Answer start_dragging(DesktopWindow& w, ArgReader&) {
  // GTK needs the button, position and time of the press that begins the drag. This call arrives
  // later as a message, so they come from the press kept in the window; with none kept, nothing
  // moves and the call still succeeds.
  if (w.press_button > 0)
    gtk_window_begin_move_drag(w.window, w.press_button, static_cast<int>(w.press_x), static_cast<int>(w.press_y),
                               w.press_time);
  return answer_null();
}

Answer toggle_maximize(DesktopWindow& w, ArgReader&) {
  if (gtk_window_is_maximized(w.window)) gtk_window_unmaximize(w.window);
  else gtk_window_maximize(w.window);
  return answer_null();
}

// "dark" or "light"; without a theme, back to following the system.
Answer set_theme(DesktopWindow&, ArgReader& a) {
  // "value" wins over "theme". Once either is found, anything but the string "dark" selects light.
  const json* t = a.find("value");
  if (!t) t = a.find("theme");
  if (!t) {
    gtk_settings_reset_property(gtk_settings_get_default(), "gtk-application-prefer-dark-theme");
  } else {
    bool dark = t->is_string() && t->get<std::string>() == "dark";
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  return answer_null();
}

Answer title(DesktopWindow& w, ArgReader&) {
  const char* t = gtk_window_get_title(w.window);
  return answer_text(t ? t : "");
}

}  // namespace

// Handlers capture the window by reference, so it must live as long as the dispatcher can call
// them.
void register_shell_commands(Dispatcher& d, DesktopWindow& w) {
  // The opener and the dialogs.
  d.add("plugin:opener|open_url", false, on_main_thread(w, open_url));
  d.add("plugin:opener|reveal_item_in_dir", false, on_main_thread(w, reveal_item_in_dir));
  d.add("plugin:dialog|message", false, on_main_thread(w, message_dialog));
  d.add("plugin:dialog|open", false, on_main_thread(w, open_dialog));

  // What the page changes of the window.
  d.add("plugin:window|start_dragging", false, on_main_thread(w, start_dragging));
  d.add("plugin:window|internal_toggle_maximize", false, on_main_thread(w, toggle_maximize));
  d.add("plugin:window|set_theme", false, on_main_thread(w, set_theme));

  // What it reads of it.
  d.add("plugin:window|theme", false, on_main_thread(w, [](DesktopWindow&, ArgReader&) {
          return answer_text(prefers_dark() ? "dark" : "light");
        }));
  d.add("plugin:window|title", false, on_main_thread(w, title));
  d.add("plugin:window|is_maximized", false,
        on_main_thread(w, [](DesktopWindow& w, ArgReader&) { return yes(gtk_window_is_maximized(w.window)); }));
  d.add("plugin:window|is_minimized", false, on_main_thread(w, [](DesktopWindow& w, ArgReader&) {
          return yes(window_state(w.window) & GDK_WINDOW_STATE_ICONIFIED);
        }));
  d.add("plugin:window|is_fullscreen", false, on_main_thread(w, [](DesktopWindow& w, ArgReader&) {
          return yes(window_state(w.window) & GDK_WINDOW_STATE_FULLSCREEN);
        }));
  d.add("plugin:window|is_focused", false,
        on_main_thread(w, [](DesktopWindow& w, ArgReader&) { return yes(gtk_window_is_active(w.window)); }));
  d.add("plugin:window|is_visible", false, on_main_thread(w, [](DesktopWindow& w, ArgReader&) {
          return yes(gtk_widget_get_visible(GTK_WIDGET(w.window)));
        }));
  d.add("plugin:window|is_resizable", false,
        on_main_thread(w, [](DesktopWindow& w, ArgReader&) { return yes(gtk_window_get_resizable(w.window)); }));
  // These answers are constants and do not consult the window; a change to its decorations or
  // buttons has to be carried over here by hand.
  for (const char* always : {"plugin:window|is_decorated", "plugin:window|is_closable", "plugin:window|is_maximizable",
                             "plugin:window|is_minimizable", "plugin:window|is_enabled"})
    d.add(always, false, on_main_thread(w, [](DesktopWindow&, ArgReader&) { return yes(true); }));
  d.add("plugin:window|is_always_on_top", false,
        on_main_thread(w, [](DesktopWindow&, ArgReader&) { return yes(false); }));
  d.add("plugin:window|scale_factor", false, on_main_thread(w, [](DesktopWindow& w, ArgReader&) {
          return answer_number(static_cast<std::uint64_t>(gtk_widget_get_scale_factor(GTK_WIDGET(w.window))));
        }));
  d.add("plugin:window|inner_size", false, on_main_thread(w, [](DesktopWindow& w, ArgReader&) {
          return answer_json(window_size(w.window, false));
        }));
  d.add("plugin:window|outer_size", false, on_main_thread(w, [](DesktopWindow& w, ArgReader&) {
          return answer_json(window_size(w.window, true));
        }));
  d.add("plugin:window|inner_position", false, on_main_thread(w, window_position));
  d.add("plugin:window|outer_position", false, on_main_thread(w, window_position));
}

}  // namespace velto
