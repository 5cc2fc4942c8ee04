/*
 * Builds the menu bar of the desktop window and carries out its items. Each item passes the same
 * DesktopWindow to its handler, which acts on the GTK window or on the web view, so that object
 * must outlive the menu. The window and the view must exist before an item is activated. Shortcuts
 * work through the accelerator group, which setup_app attaches to the window before building the
 * menu.
 */
#include <cstdlib>

#include "shell/desktop_window.hpp"

namespace velto {

namespace {

// An item of the standard kinds; the macOS Command key becomes Ctrl+Shift.
GtkWidget* add_item(GtkWidget* menu, const char* label, GtkAccelGroup* accel, guint key, GdkModifierType mods,
                    GCallback handler, gpointer data) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  // A key of 0 leaves the item without a shortcut, as with About; mods is then ignored.
  if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  g_signal_connect(item, "activate", handler, data);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

GtkWidget* add_submenu(GtkMenuShell* bar, const char* title, GtkWidget* menu) {
  GtkWidget* top = gtk_menu_item_new_with_label(title);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(bar, top);
  return top;
}

// The edit actions go to the web view, as the standard items send them to
// whatever has the focus.
template <int Cmd>
void edit_action(GtkMenuItem*, gpointer data) {
  // The template argument is an index into this table, so its order must match the numbers in
  // build_app_menu: edit_action<3> is Copy. Inserting an entry in the middle would shift the items
  // after it.
  static const char* const kCommands[] = {WEBKIT_EDITING_COMMAND_UNDO, WEBKIT_EDITING_COMMAND_REDO,
                                          WEBKIT_EDITING_COMMAND_CUT, WEBKIT_EDITING_COMMAND_COPY,
                                          WEBKIT_EDITING_COMMAND_PASTE, WEBKIT_EDITING_COMMAND_SELECT_ALL};
  auto* w = static_cast<DesktopWindow*>(data);
  webkit_web_view_execute_editing_command(w->view, kCommands[Cmd]);
}

void about(GtkMenuItem*, gpointer data) {
  auto* w = static_cast<DesktopWindow*>(data);
  // The panel shows the window's own icon, twice its size; without a logo GTK draws its
  // missing-image sign.
  GdkPixbuf* icon = gtk_window_get_icon(w->window);
  // The window keeps ownership of its icon, while scaling returns a new picture that is ours to
  // release. The 32 by 32 icon becomes 64 by 64.
  GdkPixbuf* logo = icon ? gdk_pixbuf_scale_simple(icon, 2 * gdk_pixbuf_get_width(icon),
                                                   2 * gdk_pixbuf_get_height(icon), GDK_INTERP_BILINEAR)
                         : nullptr;
  gtk_show_about_dialog(w->window, "program-name", w->context->product_name.c_str(), "version",
                        w->context->version.c_str(), "comments", w->context->description.c_str(), "logo", logo,
                        nullptr);
  // The dialog holds its own reference to the logo, so ours can go at once.
  if (logo) g_object_unref(logo);
}

void hide(GtkMenuItem*, gpointer data) { gtk_window_iconify(static_cast<DesktopWindow*>(data)->window); }
void hide_others(GtkMenuItem*, gpointer) {}  // other programs' windows are the window manager's
// Closing sends the delete event that on_delete handles, so the page can write what it holds
// first. Ending the main loop here would skip that and the question about unsaved work.
void quit(GtkMenuItem*, gpointer data) { gtk_window_close(static_cast<DesktopWindow*>(data)->window); }
void minimize(GtkMenuItem*, gpointer data) { gtk_window_iconify(static_cast<DesktopWindow*>(data)->window); }
void toggle_full_screen(GtkMenuItem*, gpointer data) {
  auto* w = static_cast<DesktopWindow*>(data);
  // The GDK window is null until the widget is realized. Its state also reflects a full screen set
  // by the window manager, which a flag kept here would miss.
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
  if (g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(w->window);
  else gtk_window_fullscreen(w->window);
}

}  // namespace

Status build_app_menu(DesktopWindow& w, GtkMenuShell* bar, GtkAccelGroup* accel) {
  // Plain Ctrl+C lacks Shift, matches no item and still reaches the page.
  const auto cmd = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  // Alt tells Hide Others from Hide, since both use H.
  const auto cmd_alt = static_cast<GdkModifierType>(cmd | GDK_MOD1_MASK);

  GtkWidget* app = gtk_menu_new();
  add_item(app, "About Velto", accel, 0, cmd, G_CALLBACK(about), &w);
  add_separator(app);
  add_item(app, "Hide Velto", accel, GDK_KEY_H, cmd, G_CALLBACK(hide), &w);
  add_item(app, "Hide Others", accel, GDK_KEY_H, cmd_alt, G_CALLBACK(hide_others), &w);
  add_separator(app);
  add_item(app, "Quit Velto", accel, GDK_KEY_Q, cmd, G_CALLBACK(quit), &w);
  add_submenu(bar, "Velto", app);

  GtkWidget* edit = gtk_menu_new();
  add_item(edit, "Undo", accel, GDK_KEY_Z, cmd, G_CALLBACK(edit_action<0>), &w);
  add_item(edit, "Redo", accel, GDK_KEY_Y, cmd, G_CALLBACK(edit_action<1>), &w);
  add_separator(edit);
  add_item(edit, "Cut", accel, GDK_KEY_X, cmd, G_CALLBACK(edit_action<2>), &w);
  add_item(edit, "Copy", accel, GDK_KEY_C, cmd, G_CALLBACK(edit_action<3>), &w);
  add_item(edit, "Paste", accel, GDK_KEY_V, cmd, G_CALLBACK(edit_action<4>), &w);
  add_item(edit, "Select All", accel, GDK_KEY_A, cmd, G_CALLBACK(edit_action<5>), &w);
  add_submenu(bar, "Edit", edit);

  GtkWidget* window = gtk_menu_new();
  add_item(window, "Minimize", accel, GDK_KEY_M, cmd, G_CALLBACK(minimize), &w);
  add_item(window, "Toggle Full Screen", accel, GDK_KEY_F, cmd, G_CALLBACK(toggle_full_screen), &w);
  add_submenu(bar, "Window", window);
  return {};
}

}  // namespace velto
