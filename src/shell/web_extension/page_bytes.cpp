// Loaded by WebKit into the window's web process. The window sends what it
// delivers to the page (answers, events, channel messages) as one user
// message: a script and the raw bytes of the channel messages in it. The
// bytes reach the page as Uint8Arrays, copied once from the message, named
// by the script as `__veltoBytes[i]`, so a terminal's output is neither
// encoded as text nor parsed as script on its way. The reply carries the
// script's value (the channels that are behind).
#include <glib.h>

#include <cstring>

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr const char* kDeliver = "velto-deliver";

JSCValue* byte_list(JSCContext* ctx, GVariant* runs) {
  JSCValue* list = jsc_value_new_array(ctx, G_TYPE_NONE);
  gsize n = g_variant_n_children(runs);
  for (gsize i = 0; i < n; ++i) {
    GVariant* run = g_variant_get_child_value(runs, i);
    GBytes* bytes = g_variant_get_data_as_bytes(run);
    g_variant_unref(run);
    gsize size = 0;
    gconstpointer data = g_bytes_get_data(bytes, &size);
    // Copied once into the engine's own array: memory from outside it cannot back one here.
    JSCValue* view = jsc_value_new_typed_array(ctx, JSC_TYPED_ARRAY_UINT8, size);
    gsize room = 0;
    gpointer into = size ? jsc_value_typed_array_get_data(view, &room) : nullptr;
    if (into && data && room == size) std::memcpy(into, data, size);
    g_bytes_unref(bytes);
    jsc_value_object_set_property_at_index(list, static_cast<guint>(i), view);
    g_object_unref(view);
  }
  return list;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kDeliver) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  gchar* answer = nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(saay)"))) {
    GVariant* script = g_variant_get_child_value(params, 0);
    GVariant* runs = g_variant_get_child_value(params, 1);
    // The page is one frame; its main frame is still how an extension reaches its script context.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCContext* ctx = webkit_frame_get_js_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (ctx) {
      JSCValue* list = byte_list(ctx, runs);
      jsc_context_set_value(ctx, "__veltoBytes", list);
      g_object_unref(list);
      gsize length = 0;
      const gchar* text = g_variant_get_string(script, &length);
      JSCValue* value = jsc_context_evaluate(ctx, text, static_cast<gssize>(length));
      if (value && jsc_value_is_string(value)) answer = jsc_value_to_string(value);
      if (value) g_object_unref(value);
      jsc_context_clear_exception(ctx);
      // The arrays are the page's now; the list itself is not kept.
      JSCValue* none = jsc_value_new_undefined(ctx);
      jsc_context_set_value(ctx, "__veltoBytes", none);
      g_object_unref(none);
      g_object_unref(ctx);
    }
    g_variant_unref(runs);
    g_variant_unref(script);
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(kDeliver, g_variant_new_string(answer ? answer : "")));
  g_free(answer);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
