#include "shell/caret_blink.hpp"

#include <webkit2/webkit2.h>

#include <climits>

namespace velto {
namespace {

// WebKit reads whether and how fast carets blink from GtkSettings, but not for
// how long: a field that keeps the focus blinks, and the page is drawn anew
// twice a second, for as long as the window stays open. Once nobody has been
// at the window for the desktop's timeout, the blink is made so slow that it
// never comes (gtk-cursor-blink-time at its largest, about 25 days), and the
// caret is lit by setting its field's selection again, to the same place:
// nothing moves. A caret that comes later, with the focus moved by the page,
// is lit and still too. The next key or click brings the desktop's speed back.
// (Turning gtk-cursor-blink off instead is no good: WebKit then takes the
// blink's period as zero and a caret that is blinking turns on and off at
// every frame.)
constexpr const char* kLightCaret =
    "(() => { const f = document.activeElement;"
    " if (!f || typeof f.setSelectionRange !== 'function' || f.selectionStart === null) return;"
    " const s = f.selectionStart, e = f.selectionEnd, d = f.selectionDirection;"
    " f.setSelectionRange(s ? 0 : f.value.length, s ? 0 : f.value.length); f.setSelectionRange(s, e, d); })()";

struct CaretBlink {
  GtkSettings* settings = nullptr;
  WebKitWebView* view = nullptr;
  gint blink_ms = 1200;  // the desktop's own period
  guint timer = 0;
  bool stopped = false;
};

void light_caret(CaretBlink* b) {
  webkit_web_view_evaluate_javascript(b->view, kLightCaret, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean stop_blink(gpointer data) {
  auto* b = static_cast<CaretBlink*>(data);
  b->timer = 0;
  b->stopped = true;
  g_object_set(b->settings, "gtk-cursor-blink-time", G_MAXINT, nullptr);
  light_caret(b);
  return G_SOURCE_REMOVE;
}

void blink_again(CaretBlink* b) {
  if (b->stopped) {
    b->stopped = false;
    g_object_set(b->settings, "gtk-cursor-blink-time", b->blink_ms, nullptr);
    light_caret(b);  // starts the caret's blink again at the desktop's speed
  }
  if (b->timer) g_source_remove(b->timer);
  gint seconds = 10;
  g_object_get(b->settings, "gtk-cursor-blink-timeout", &seconds, nullptr);
  b->timer = g_timeout_add_seconds(static_cast<guint>(seconds > 0 ? seconds : 1), stop_blink, b);
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
  blink_again(static_cast<CaretBlink*>(data));
  return FALSE;  // the event goes on to the page
}

}  // namespace

void limit_caret_blink(GtkWindow* window, GtkWidget* view) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean blinks = TRUE;
  gint timeout = 10;
  g_object_get(settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout, nullptr);
  if (!blinks || timeout == INT_MAX) return;
  auto* b = new CaretBlink{settings, WEBKIT_WEB_VIEW(view)};  // lives as long as the window, which lives until the process ends
  g_object_get(settings, "gtk-cursor-blink-time", &b->blink_ms, nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_input), b);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_input), b);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), b);
  blink_again(b);
}

}  // namespace velto
