// Test helper: saves the whole X screen (the window with its menu bar and
// window buttons, not only the page) as a PNG.  root_shot <out.png>
#include <gdk/gdk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2 || !gdk_init_check(&argc, &argv)) {
    std::fputs("usage: root_shot <out.png> (with DISPLAY set)\n", stderr);
    return 2;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!shot) return 1;
  GError* err = nullptr;
  bool ok = gdk_pixbuf_save(shot, argv[1], "png", &err, nullptr);
  if (err) {
    std::fprintf(stderr, "root_shot: %s\n", err->message);
    g_error_free(err);
  }
  g_object_unref(shot);
  return ok ? 0 : 1;
}
