/*
 * Shows the window's dialogs and hands links and files to the desktop. Nothing here blocks the
 * main loop: dialogs are shown and answered from their response signal, D-Bus calls finish in
 * callbacks, and started programs are waited for on threads of their own. State that must survive
 * until such a callback is put on the heap and freed by the callback that ends the exchange. In
 * automation runs the actions are also noted as text; for opening and revealing, the note replaces
 * the action, while dialogs still appear.
 */
#include "shell/desktop_window.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/process.hpp"
#include "services/quit_question.hpp"

namespace velto {

namespace {

// Under the WebDriver tests the opener writes what it would open to the file
// named by VELTO_OPENER_LOG instead of starting a program; messages are noted there too.
bool record_for_tests(const DesktopWindow& w, const std::string& what, const std::string& arg) {
  // The result tells the caller whether this is a test run, not whether the file could be written:
  // without a usable log the line goes to stderr and the result is still true.
  if (!w.automation) return false;
  const char* log = std::getenv("VELTO_OPENER_LOG");
  std::FILE* f = log && *log ? std::fopen(log, "a") : nullptr;
  std::FILE* out = f ? f : stderr;
  std::fprintf(out, "%s %s\n", what.c_str(), arg.c_str());
  if (f) std::fclose(f);
  return true;
}

// Starts `program arg` and waits for it on a thread of its own.
void launch(const std::string& program, const std::string& arg) {
  SpawnOptions o;
  o.program = program;
  o.args = {arg};
  o.outlives_program = true;  // what it opens is the person's
  auto child = spawn_process(o);
  // A program that cannot be started is only reported on stderr; the caller and the page do not
  // learn of it.
  if (!child) {
    std::fprintf(stderr, "velto: %s: %s\n", program.c_str(), child.error().c_str());
    return;
  }
  // The wait may last as long as the program runs, so it must not happen on the calling thread.
  // The lambda shares ownership of the child, which keeps it alive until the wait is over.
  std::thread([c = std::shared_ptr<Child>(std::move(child).value())] { c->wait(); }).detach();
}

// Opens the containing folder: /home/a/x.txt opens /home/a. A bare name such as x.txt has no
// parent and is opened itself.
void reveal_fallback(const std::string& path) {
  std::filesystem::path p(path);
  launch("xdg-open", p.has_parent_path() ? p.parent_path().string() : path);
}

// Shows the items in the desktop's file manager over D-Bus, else opens the
// folder that holds the first one.
void reveal_items(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& p : paths) {
    // The conversion yields null for a path that is not absolute, and such a path is left out of
    // the request.
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (uri) g_variant_builder_add(&uris, "s", uri);
    g_free(uri);
  }
  // Kept apart from the URIs because the fallback needs a plain path, possibly long after the
  // caller's vector is gone.
  auto* first = new std::string(paths.front());
  GVariant* args = g_variant_new("(ass)", &uris, "");
  // A new GVariant is floating. Sinking it gives this code a reference of its own, which holds the
  // arguments through the bus lookup and the call until a callback drops it.
  g_variant_ref_sink(args);
  // Passed through both callbacks and freed exactly once: by the first if there is no bus,
  // otherwise by the second when the call ends.
  struct Ctx {
    GVariant* args;
    std::string* first;
  };
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        auto* ctx = static_cast<Ctx*>(data);
        GDBusConnection* bus = g_bus_get_finish(res, nullptr);
        if (!bus) {
          reveal_fallback(*ctx->first);
          g_variant_unref(ctx->args);
          delete ctx->first;
          delete ctx;
          return;
        }
        // The bus reference obtained above is kept during the call and released by the inner
        // callback through its source object. The call may take 3000 ms; running out of time
        // counts as an error.
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", ctx->args, nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
            [](GObject* src, GAsyncResult* r, gpointer d) {
              auto* ctx = static_cast<Ctx*>(d);
              GError* err = nullptr;
              GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), r, &err);
              if (v) g_variant_unref(v);
              // Any error leads to the fallback, whether no file manager offers the interface, it
              // refuses the call or it answers too late.
              if (err) {
                g_error_free(err);
                reveal_fallback(*ctx->first);
              }
              g_variant_unref(ctx->args);
              delete ctx->first;
              delete ctx;
              g_object_unref(src);
            },
            ctx);
      },
      new Ctx{args, first});
}

// The value of `key` in the arguments `args` when given (not absent, not null).
const json* arg(const json& args, const char* key) {
  // Arguments may be any JSON value, and looking up a key is meaningful only in an object.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

// A value of another type counts as absent, but an empty string that was given is kept and does
// not become the fallback.
std::string text_arg(const json* v, const std::string& fallback = {}) {
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

// A dialog's answer reaches the page when the user closes it.
struct DialogReply {
  Reply reply;
  bool folder = false;
  // Decides the shape of the answer: an array of paths when set, otherwise a single path.
  bool multiple = false;
};

// Only the OK button gives true. Cancel, Escape and the window's close button all arrive as other
// responses and give false.
void on_message_response(GtkDialog* dlg, gint response, gpointer data) {
  // The reply is freed on return, so the handler must run once; destroying the dialog below sees
  // to that.
  std::unique_ptr<DialogReply> r(static_cast<DialogReply*>(data));
  r->reply(answer_json(json(response == GTK_RESPONSE_OK)));
  gtk_widget_destroy(GTK_WIDGET(dlg));
}

// Anything but accepting answers null. Two files picked with multiple set give ["/a", "/b"]; one
// picked without it gives "/a", and an accepted but empty selection gives null.
void on_open_response(GtkDialog* dlg, gint response, gpointer data) {
  std::unique_ptr<DialogReply> r(static_cast<DialogReply*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    r->reply(answer_null());
  } else {
    json picked = json::array();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dlg));
    for (GSList* f = files; f; f = f->next) {
      picked.push_back(static_cast<char*>(f->data));
      // The caller owns both the list and its strings. The JSON array holds a copy by now, so each
      // string is freed here and the list nodes after the loop.
      g_free(f->data);
    }
    g_slist_free(files);
    if (r->multiple) r->reply(answer_json(picked));
    else r->reply(picked.empty() ? answer_null() : answer_json(picked[0]));
  }
  gtk_widget_destroy(GTK_WIDGET(dlg));
}

}  // namespace

// Builds the dialog from loosely typed arguments and returns while it is still open. An empty
// cancel label means there is no cancel button, and unknown or malformed button choices leave a
// single OK.
Answer message_dialog(DesktopWindow& w, ArgReader& a) {
  std::string message = text_arg(a.find("message"));
  std::string title = text_arg(a.find("title"), w.context ? w.context->product_name : "Velto");
  std::string kind = text_arg(a.find("kind"), "info");
  // Buttons: "Ok", "OkCancel", "YesNo", or custom labels as
  // {"OkCustom": ok} / {"OkCancelCustom": [ok, cancel]}.
  std::string ok_label = "OK", cancel_label;
  const json* b = a.find("buttons");
  if (b && b->is_string()) {
    std::string kindb = b->get<std::string>();
    if (kindb == "OkCancel") cancel_label = "Cancel";
    if (kindb == "YesNo") ok_label = "Yes", cancel_label = "No";
  } else if (b && b->is_object()) {
    // The pair is used only if it has exactly two entries and both are strings; otherwise
    // "OkCustom" is tried.
    if (auto c = b->find("OkCancelCustom"); c != b->end() && c->is_array() && c->size() == 2 &&
                                            (*c)[0].is_string() && (*c)[1].is_string()) {
      ok_label = (*c)[0].get<std::string>();
      cancel_label = (*c)[1].get<std::string>();
    } else if (auto o = b->find("OkCustom"); o != b->end() && o->is_string()) {
      ok_label = o->get<std::string>();
    }
  }
  // Separate labels override those from "buttons": "YesNo" with okLabel "Delete" shows No and
  // Delete. A cancelLabel only renames a cancel button that is already there and does not add one.
  ok_label = text_arg(a.find("okLabel"), ok_label);
  if (!cancel_label.empty()) cancel_label = text_arg(a.find("cancelLabel"), cancel_label);
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                                          : GTK_MESSAGE_INFO;
  record_for_tests(w, "message", message);  // noted for the window tests, and shown all the same
  // Title and message come from the page, so they are passed as arguments to "%s"; a percent sign
  // in them would otherwise be read as a format.
  GtkWidget* d = gtk_message_dialog_new(w.window, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_NONE, "%s",
                                        title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", message.c_str());
  if (!cancel_label.empty()) gtk_dialog_add_button(GTK_DIALOG(d), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  g_signal_connect(d, "response", G_CALLBACK(on_message_response), new DialogReply{a.take_reply()});
  gtk_widget_show_all(d);
  return answer_null();  // answered once it is closed
}

void present_window(DesktopWindow& w) {
  if (!w.window) return;
  record_for_tests(w, "present", "main");
  gtk_window_present(w.window);
}

// Expects no decision: any response just destroys the dialog, and the caller is not told.
void show_warning(DesktopWindow& w, const std::string& title, const std::string& message) {
  record_for_tests(w, "message", message);  // noted for the window tests, and shown all the same
  GtkWidget* d = gtk_message_dialog_new(w.window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                        "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", message.c_str());
  g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(d);
}

// Calls `answer` from the main loop after this function has returned, with true only for the quit
// button; closing the dialog counts as staying.
void ask_to_quit(DesktopWindow& w, const std::string& title, const std::string& text,
                 std::function<void(bool)> answer) {
  // As JSON, line breaks within the title or text are escaped in the note.
  ojson noted = ojson::object();
  noted["title"] = title;
  noted["text"] = text;
  record_for_tests(w, "question", dump(noted));
  GtkWidget* d = gtk_message_dialog_new(w.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(d), kStayLabel, GTK_RESPONSE_CANCEL);
  GtkWidget* quit = gtk_dialog_add_button(GTK_DIALOG(d), kQuitLabel, GTK_RESPONSE_OK);
  gtk_style_context_add_class(gtk_widget_get_style_context(quit), GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
  // Pressing Enter straight away keeps the program running.
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
  // The signal carries only a pointer, so the callback is moved to the heap; the response handler
  // takes it back and frees it.
  auto* pending = new std::function<void(bool)>(std::move(answer));
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
                     // The dialog goes first, so that `answer` may tear down the parent window
                     // without the dialog still hanging on it.
                     gtk_widget_destroy(GTK_WIDGET(dlg));
                     (*answer)(response == GTK_RESPONSE_OK);
                   }),
                   pending);
  gtk_widget_show_all(d);
  gtk_window_present(GTK_WINDOW(d));
}

Answer open_dialog(DesktopWindow& w, ArgReader& a) {
  // The options come as {options:{...}} or as the arguments themselves.
  const json* o = a.find("options");
  // Refers into the call's payload without copying, so it is valid only during this function; the
  // response handler gets copies of what it needs.
  const json& opts = o && o->is_object() ? *o : a.payload().value;
  // Only a JSON true sets a flag; the string "true" or the number 1 does not.
  auto flag = [&](const char* key) {
    const json* v = arg(opts, key);
    return v && v->is_boolean() && v->get<bool>();
  };
  bool folder = flag("directory");
  bool multiple = flag("multiple");
  std::string title = text_arg(arg(opts, "title"), folder ? "Elegir carpeta" : "Abrir");
  GtkWidget* d = gtk_file_chooser_dialog_new(
      title.c_str(), w.window, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "Cancelar", GTK_RESPONSE_CANCEL, "Abrir", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), multiple);
  if (const json* dp = arg(opts, "defaultPath"); dp && dp->is_string())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), dp->get<std::string>().c_str());
  auto* pending = new DialogReply{a.take_reply(), folder, multiple};
  g_signal_connect(d, "response", G_CALLBACK(on_open_response), pending);
  gtk_widget_show_all(d);
  return answer_null();  // answered once it is closed
}

void open_with_system(const DesktopWindow& w, const std::string& url) {
  // In a test run the address is noted and no program starts.
  if (record_for_tests(w, "open_url", url)) return;
  launch("xdg-open", url);
}

void reveal_in_file_manager(const DesktopWindow& w, const std::vector<std::string>& paths) {
  bool recorded = false;
  // The call stands before the || so that every path is noted; with the operands swapped, noting
  // would stop after the first.
  for (const auto& path : paths) recorded = record_for_tests(w, "reveal", path) || recorded;
  if (!recorded) reveal_items(paths);
}

}  // namespace velto
