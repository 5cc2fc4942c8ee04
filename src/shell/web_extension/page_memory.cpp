// Loaded by WebKit into the window's web process. It gives the page one
// function, `__veltoCollectGarbage()`: a whole collection of the page's script
// heap, now. The engine's collections are nearly all young ones, which never
// free an object that lived through one; a closed terminal's script objects
// and the nodes they hold then stay until the engine starts a whole collection
// on its own, which a page that opens and closes tabs hardly makes it do. The
// page calls this a moment after a terminal tab closes.
#include <dlfcn.h>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

namespace {

using WholeCollection = void (*)(JSContextRef);

// JavaScriptCore's synchronous whole collection: exported, though not in its
// public headers; without it, the public call, which only asks for one soon.
WholeCollection whole_collection() {
  static const WholeCollection fn = [] {
    void* sym = ::dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
    return sym ? reinterpret_cast<WholeCollection>(sym) : &JSGarbageCollect;
  }();
  return fn;
}

JSValueRef collect(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
  whole_collection()(ctx);
  return JSValueMakeUndefined(ctx);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef ctx = webkit_frame_get_javascript_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!ctx) return;
  JSStringRef name = JSStringCreateWithUTF8CString("__veltoCollectGarbage");
  JSObjectRef fn = JSObjectMakeFunctionWithCallback(ctx, name, collect);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), name, fn,
                      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete, nullptr);
  JSStringRelease(name);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
