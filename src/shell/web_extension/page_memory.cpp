// Loaded by WebKit into the window's web process. It gives the page one
// function, `__veltoReleaseMemory()`, which the page calls a moment after a
// terminal tab closes. It runs a whole collection of the page's script heap,
// now: the engine's collections are nearly all young ones, which never free an
// object that lived through one, so a closed terminal's script objects and the
// nodes they hold would stay until the engine started a whole collection on
// its own, which a page that opens and closes tabs hardly makes it do. Once the
// page's script has returned, it then asks the engine to give memory back as
// it does when the system runs short (compiled code, style and font caches,
// the allocator's free pages): without that, a window that has opened and
// closed a few dozen terminals keeps some 40 MB of warm-up it no longer needs.
#include <dlfcn.h>
#include <glib.h>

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

// The engine's memory-pressure handler and its release, as the engine runs it
// when the system is critically short of memory, done before it returns.
// Exported by JavaScriptCore's library though not in its headers; where a
// build has neither, the whole collection alone.
using PressureHandler = void* (*)();
using ReleaseMemory = void (*)(void* handler, bool critical, bool synchronous);

gboolean release_memory(gpointer) {
  static const auto handler =
      reinterpret_cast<PressureHandler>(::dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
  static const auto release = reinterpret_cast<ReleaseMemory>(
      ::dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
  if (handler && release) release(handler(), true, true);
  return G_SOURCE_REMOVE;
}

JSValueRef release(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
  whole_collection()(ctx);
  g_idle_add(release_memory, nullptr);
  return JSValueMakeUndefined(ctx);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef ctx = webkit_frame_get_javascript_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!ctx) return;
  JSStringRef name = JSStringCreateWithUTF8CString("__veltoReleaseMemory");
  JSObjectRef fn = JSObjectMakeFunctionWithCallback(ctx, name, release);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), name, fn,
                      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete, nullptr);
  JSStringRelease(name);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
