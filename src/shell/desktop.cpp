#include "shell/desktop.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/app_paths.hpp"
#include "core/secret.hpp"
#include "services/data_migration.hpp"
#include "services/instance_lock.hpp"
#include "services/quit_question.hpp"
#include "services/shell_acl.hpp"
#include "services/settings_store.hpp"
#include "services/shell_services.hpp"
#include "shell/app_context.hpp"
#include "shell/caret_blink.hpp"
#include "shell/desktop_window.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_glue.hpp"
#include "shell/shell_commands.hpp"

namespace velto {

namespace {

constexpr const char* kAppOrigin = "velto://localhost/";
// How long a start waits for a data folder that a window just closed is still giving back.
constexpr std::chrono::milliseconds kFolderPatience{10000};

struct Desktop {
  Dispatcher* dispatcher = nullptr;
  AppContext context;
  DesktopWindow window;
  PageBridge* bridge = nullptr;
  bool quitting = false;       // the window is closing: the page is asked, or the question is up
  unsigned quit_attempt = 0;  // which close the answers and the time limit belong to
  GApplication* app = nullptr;  // owns the data folder's name on the session bus
};

// The WebDriver tests start the program through a wrapper that sets this.
bool automation_requested() {
  const char* v = std::getenv("VELTO_WEBDRIVER_AUTOMATION");
  return v && std::strcmp(v, "1") == 0;
}

// Builds the context on a thread with an 8 MiB stack, as start-up requires.
bool build_context_on_thread(AppContext& out) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  struct Job {
    AppContext* out;
    bool done = false;
  } job{&out};
  pthread_t t;
  int rc = pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          *j->out = build_app_context();
          j->done = true;
        } catch (...) {
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "velto: internal failure: unable to create thread with 8MiB stack: %s\n",
                 std::error_code(rc, std::generic_category()).message().c_str());
    std::exit(101);
  }
  pthread_join(t, nullptr);
  if (!job.done) std::fputs("velto: the generated application context failed during its creation\n", stderr);
  return job.done;
}

// The folder of the libraries the web process loads, beside the executable.
std::optional<std::filesystem::path> extensions_folder() {
  auto exe = own_executable_path();
  if (!exe) return std::nullopt;
  return std::filesystem::path(exe.value()).parent_path() / "webkit-extensions";
}

// The web process checks its own memory every 10 s and, above the strict
// share of this limit, collects its JavaScript garbage and gives freed
// memory back to the system. WebKit's own limit is the RAM up to 3 GB,
// checked every 30 s: a terminal flood then leaves the process holding what
// it peaked at. The page's own memory (private, not the shared libraries) is
// about 80 MB with one terminal holding a full scroll-back and grows by about
// 22 MB a full terminal, so a small workspace rests below the strict share;
// a larger one pays a collection at each check (about 0.1 % of a core a
// terminal at rest). Checked every 5 s, the releases during a flood made
// it run up to a third longer. The process is never killed for its memory.
WebKitWebContext* new_web_context() {
  constexpr unsigned kMemoryLimitMb = 300;
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kMemoryLimitMb);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.5);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.33);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 0);
  webkit_memory_pressure_settings_set_poll_interval(memory, 10);
  auto* web = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  // The libraries the web process loads (the page's call for memory back
  // after a tab closes, deliveries as user messages): in webkit-extensions/
  // beside the executable.
  if (auto folder = extensions_folder()) webkit_web_context_set_web_extensions_directory(web, folder->c_str());
  return web;
}

bool is_app_address(const Desktop& d, const std::string& uri) {
  if (uri.rfind(kAppOrigin, 0) == 0) return true;
  if (!d.context.dev_origin.empty() && uri.rfind(d.context.dev_origin + "/", 0) == 0) return true;
  return uri == "about:blank";
}

// Every page response carries this policy: scripts only from the page's own
// origin (no inline script, no eval), its workers too (the files of the page,
// never a blob: or data: script), styles from the page plus the inline styles
// of its widgets, images and fonts from the page (or data: URLs that it made
// itself), and no remote connections, frames or plug-ins.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; media-src 'self'; worker-src 'self'; frame-src 'none'; "
    "child-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// velto://localhost/<path>: the embedded files.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string path;
  if (uri.rfind(kAppOrigin, 0) == 0) {
    path = uri.substr(std::strlen(kAppOrigin) - 1);
    path = path.substr(0, path.find_first_of("?#"));
    if (path == "/") path = "/index.html";
  }
  std::optional<std::string> bytes;
  if (!path.empty()) bytes = asset_bytes(path);
  if (!bytes) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* held = new std::string(std::move(*bytes));
  GBytes* gb = g_bytes_new_with_free_func(held->data(), held->size(),
                                          [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gb)));
  webkit_uri_scheme_response_set_content_type(resp, mime_type_for(path));
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime_type_for(path));
  soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(gb);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  JSCValue* v = webkit_javascript_result_get_js_value(result);
  if (!v || !jsc_value_is_string(v)) return;  // only JSON texts are calls
  gchar* text = jsc_value_to_string(v);
  std::string_view call = text ? text : "";
  d->bridge->receive(std::string(call));
  // The call may carry a password: the engine's copy handed to us is wiped.
  wipe(text, call.size());
  g_free(text);
}

// The view never leaves the app: other addresses, new windows and dropped
// files are refused; an allowed web address asked for in a new window goes
// to the system's handler.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (opener_url_allowed(uri)) open_with_system(d->window, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (is_app_address(*d, uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
  if (uri && opener_url_allowed(uri)) open_with_system(d->window, uri);
  return nullptr;  // no second window
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Desktop*>(data)->bridge->new_document();
}

// Nothing brings back a page whose web process ended: the window then answers
// nothing. The reason goes to stderr, for whoever looks into such a window.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it went over its memory limit"
                                                                         : "it was ended by the application";
  std::fprintf(stderr, "velto: the page's web process ended: %s\n", why);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* ev, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  if (ev->type == GDK_BUTTON_PRESS) {
    d->window.press_button = static_cast<int>(ev->button);
    d->window.press_x = ev->x_root;
    d->window.press_y = ev->y_root;
    d->window.press_time = ev->time;
  }
  return FALSE;
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Desktop*>(data)->window.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, d->context.product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), d);
}

[[noreturn]] void quit_app(Desktop& d) {
  // The page is gone from here on: senders waiting for it to drain their channel go on at once,
  // so the terminals and chats end within the shutdown's own limits.
  if (d.bridge) d.bridge->new_document();
  d.dispatcher->shutdown();
  flush_shell_services();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

// How long a closing window waits for the page to write what it holds.
constexpr guint kPageQuitLimitMs = 3000;

// The page has written what it could (or did not answer in time): its store writes are handled,
// then every store is written. What is still unwritten is asked about; "Quedarme" keeps the
// window, and the next close asks again.
void finish_quit(Desktop& d, unsigned attempt, std::vector<UnsavedNote> notes) {
  if (!d.quitting || attempt != d.quit_attempt) return;
  ++d.quit_attempt;  // a late answer of the page, or the limit after one, is for no one
  struct Job {
    Desktop* d;
    std::vector<UnsavedNote> notes;
  };
  auto* job = new Job{&d, std::move(notes)};
  d.bridge->after_calls([job] {
    g_idle_add(
        [](gpointer p) -> gboolean {
          std::unique_ptr<Job> j(static_cast<Job*>(p));
          Desktop* d = j->d;
          auto question = quit_question(j->notes, flush_shell_services());
          if (!question) quit_app(*d);
          ask_to_quit(d->window, question->title, question->text, [d](bool quit) {
            if (quit) quit_app(*d);
            d->quitting = false;
          });
          return G_SOURCE_REMOVE;
        },
        job);
  });
}

// Closing the window (its close button, the menu's Quit, the window manager): the page first
// writes what it still holds back (the open tabs are saved a moment after each change, note
// typing, a local chat's reply as far as it came) and answers the notes it could not write.
// A page that does not answer in time does not keep the window open.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  if (d->quitting) return TRUE;
  d->quitting = true;
  const unsigned attempt = ++d->quit_attempt;
  struct Wait {
    Desktop* d;
    unsigned attempt;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPageQuitLimitMs,
      [](gpointer p) -> gboolean {
        auto* w = static_cast<Wait*>(p);
        finish_quit(*w->d, w->attempt, {});
        return G_SOURCE_REMOVE;
      },
      new Wait{d, attempt}, [](gpointer p) { delete static_cast<Wait*>(p); });
  static const char kBeforeQuit[] = "return window.__veltoBeforeQuit ? window.__veltoBeforeQuit() : null;";
  webkit_web_view_call_async_javascript_function(
      d->window.view, kBeforeQuit, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer p) {
        std::unique_ptr<Wait> w(static_cast<Wait*>(p));
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        std::vector<UnsavedNote> notes;
        if (value) {
          if (gchar* text = jsc_value_to_json(value, 0)) {
            if (auto parsed = parse_json(text)) notes = read_unsaved_notes(*parsed);
            g_free(text);
          }
          g_object_unref(value);
        }
        finish_quit(*w->d, w->attempt, std::move(notes));
      },
      new Wait{d, attempt});
  return TRUE;
}

GtkWidget* window_button(const char* icon, GCallback cb, gpointer data) {
  GtkWidget* b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(b), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(b, FALSE);
  g_signal_connect(b, "clicked", cb, data);
  return b;
}

void set_icon(GtkWindow* win, const Icon& icon) {
  if (icon.rgba.empty()) return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                            icon.width * 4);
  gtk_window_set_icon(win, pb);
  g_object_unref(pb);
  g_bytes_unref(bytes);
}

// The window of the configuration: size, minimum size, the title bar
// overlaid by the content (no title text), window buttons over the content.
void create_window(Desktop& d) {
  const WindowConfig& cfg = d.context.window;
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  d.window.window = win;
  gtk_window_set_title(win, cfg.title.c_str());
  gtk_window_set_default_size(win, cfg.width, cfg.height);
  GdkGeometry geo{};
  geo.min_width = cfg.min_width;
  geo.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &geo, GDK_HINT_MIN_SIZE);
  gtk_window_set_role(win, cfg.label.c_str());
  set_icon(win, d.context.icon);
  if (cfg.overlay_title_bar) {
    // An empty title bar: the window keeps its frame, the content takes the top.
    // (kept hidden: a title bar widget that is never shown takes no room).
    GtkWidget* bar = gtk_event_box_new();
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_window_set_titlebar(win, bar);
  }
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), &d);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menubar = gtk_menu_bar_new();
  g_object_set_data(G_OBJECT(win), "velto-menubar", menubar);
  gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(d.window.view));
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_widget_set_halign(buttons, GTK_ALIGN_START);
  gtk_widget_set_valign(buttons, GTK_ALIGN_START);
  gtk_widget_set_margin_start(buttons, cfg.buttons_x);
  gtk_box_pack_start(GTK_BOX(buttons),
                     window_button("window-close-symbolic",
                                   G_CALLBACK(+[](GtkButton*, gpointer p) { gtk_window_close(GTK_WINDOW(p)); }), win),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons),
                     window_button("window-minimize-symbolic",
                                   G_CALLBACK(+[](GtkButton*, gpointer p) { gtk_window_iconify(GTK_WINDOW(p)); }), win),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons),
                     window_button("window-maximize-symbolic", G_CALLBACK(+[](GtkButton*, gpointer p) {
                                     GtkWindow* w = GTK_WINDOW(p);
                                     if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
                                     else gtk_window_maximize(w);
                                   }),
                                   win),
                     FALSE, FALSE, 0);
  // GTK's buttons are taller than the macOS ones the position was chosen for: their middle goes
  // on the line y (a band twice as high, the buttons centred in it), so that they stay within
  // the page's top strip.
  GtkWidget* band = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(band, GTK_ALIGN_START);
  gtk_widget_set_valign(band, GTK_ALIGN_START);
  gtk_widget_set_size_request(band, -1, 2 * cfg.buttons_y);
  gtk_widget_set_valign(buttons, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(band), buttons, TRUE, FALSE, 0);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), band);
  gtk_box_pack_start(GTK_BOX(box), overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(win), box);
}

// A settings write that fails is told in a native message (once, until a
// write of that file succeeds again); the page's state stays in memory and
// is written at the next change and at quit, where what still fails is asked
// about before the window goes.
void tell_failed_store_writes(Desktop& d) {
  StoreRegistry::instance().on_write_failure([&d](const std::string& error) {
    struct Notice {
      Desktop* d;
      std::string text;
    };
    g_idle_add(
        [](gpointer p) -> gboolean {
          std::unique_ptr<Notice> n(static_cast<Notice*>(p));
          if (n->d->quitting) return G_SOURCE_REMOVE;  // the question at quit names it
          show_warning(n->d->window, "No se pudieron guardar los ajustes",
                       n->text + "\n\nLos cambios se guardarán en cuanto se pueda escribir el archivo.");
          return G_SOURCE_REMOVE;
        },
        new Notice{&d, error});
  });
}

// Runs once after the window exists: the menu bar.
Status setup_app(Desktop& d) {
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(d.window.window, accel);
  auto* bar = GTK_MENU_SHELL(g_object_get_data(G_OBJECT(d.window.window), "velto-menubar"));
  return build_app_menu(d.window, bar, accel);
}

void on_activate(GApplication*, gpointer data) { present_window(static_cast<Desktop*>(data)->window); }

// Who owns the data folder: this start (it goes on), a running window (asked
// over the session bus to come to the front), or a running window that
// cannot be reached (its lock on the folder holds). Only one window owns a
// folder, since each writes the whole store from its own memory.
enum class Claim { owner, handed_over, refused };

Claim claim_data_folder(Desktop& d) {
  auto folder = app_data_folder();
  if (!folder) return Claim::owner;  // every store write then fails and says so
  if (session_bus_configured()) {
    GApplication* app = g_application_new(instance_app_id(folder.value()).c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* err = nullptr;
    if (g_application_register(app, nullptr, &err) && g_application_get_is_remote(app)) {
      g_application_activate(app);
      if (GDBusConnection* bus = g_application_get_dbus_connection(app))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);  // the call leaves before we do
      return Claim::handed_over;
    }
    if (err) {
      std::fprintf(stderr, "velto: %s\n", err->message);  // the lock below still holds
      g_error_free(err);
      g_object_unref(app);
    } else {
      g_signal_connect(app, "activate", G_CALLBACK(on_activate), &d);
      d.app = app;
    }
  }
  // Before anything else writes in the folder.
  migrate_legacy_data_dir(folder);
  auto locked = lock_data_folder(folder.value(), kFolderPatience);
  if (locked && !locked.value()) {
    std::fprintf(stderr, "velto: %s\n", folder_in_use_message(folder.value()).c_str());
    return Claim::refused;
  }
  if (!locked) std::fprintf(stderr, "velto: %s: %s\n", folder->c_str(), locked.error().c_str());
  remove_interrupted_writes(folder.value());
  return Claim::owner;
}

}  // namespace

int run_desktop(int argc, char** argv, Dispatcher& dispatcher) {
  // WebKit's monitor of the system's free memory wakes a thread of this
  // process every second or so for as long as the window is open, at rest
  // too. The web process watches its own memory (new_web_context) and gives
  // it back above its own line, which is what the page needs.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  auto* d = new Desktop();  // lives until the process ends
  d->dispatcher = &dispatcher;
  d->window.automation = automation_requested();

  switch (claim_data_folder(*d)) {
    case Claim::handed_over: return 0;
    case Claim::refused: return 1;
    case Claim::owner: break;
  }
  if (!build_context_on_thread(d->context)) return 101;
  d->window.context = &d->context;

  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("velto: internal failure: running the application failed: no display could be opened\n", stderr);
    return 101;
  }

  WebKitWebContext* web = new_web_context();
  webkit_web_context_register_uri_scheme(web, "velto", serve_asset, d, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(sec, "velto");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "velto");
  if (d->window.automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), d);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "velto");
  g_signal_connect(ucm, "script-message-received::velto", G_CALLBACK(on_script_message), d);
  WebKitUserScript* glue =
      webkit_user_script_new(kPageGlueScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, glue);
  webkit_user_script_unref(glue);

  // The view's settings go in at its creation. The interface draws nothing
  // that needs the GPU: without compositing in GL the window idles at three
  // quarters of the memory and shows sooner. Under the WebDriver tests
  // compositing stays on: WebKit's snapshot of a page drawn without it never
  // completes.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
#ifdef VELTO_DEV_URL
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  if (!d->window.automation)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm,
                                            "settings", settings, "is-controlled-by-automation",
                                            d->window.automation, nullptr));
  g_object_unref(settings);
  d->window.view = view;

  register_shell_commands(dispatcher, d->window);
  d->bridge = new PageBridge(dispatcher, view);

  // Channels' bytes go as bytes where the web process takes deliveries as user messages.
  if (auto folder = extensions_folder(); folder && std::filesystem::exists(*folder / "libvelto-page-bytes.so"))
    d->bridge->deliver_as_messages(true);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), d);
  g_signal_connect(view, "create", G_CALLBACK(on_create), d);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), d);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), d);

  // The load starts WebKit's network and web processes, whose start is most
  // of the time to the first frame: it goes first, and the window, the data
  // migration and the menu are made while they start. The page's first call
  // reaches us through the main loop, so after the migration.
  webkit_web_view_load_uri(view, d->context.start_url.c_str());
  create_window(*d);
  Status setup = setup_app(*d);
  if (!setup) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
    return 101;
  }
  gtk_widget_show_all(GTK_WIDGET(d->window.window));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  limit_caret_blink(d->window.window, GTK_WIDGET(view));
  tell_failed_store_writes(*d);
  gtk_main();
  quit_app(*d);
}

}  // namespace velto
