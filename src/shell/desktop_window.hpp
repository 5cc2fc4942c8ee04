#pragma once
// The main window and what the shell's window-side services need of it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "shell/app_context.hpp"

namespace velto {

// The one window: the GTK window, its web view, and the last button press on
// the view (a window drag starts from it).
struct DesktopWindow {
  const AppContext* context = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool automation = false;  // started by the WebDriver tests
  int press_button = 0;
  double press_x = 0, press_y = 0;
  guint32 press_time = 0;
};

// The dialogs the page opens, on the main thread; each answers once it is
// closed. A message: true for its OK button. Open: the path picked (a list
// with "multiple"), null when cancelled.
Answer message_dialog(DesktopWindow& w, ArgReader& a);
Answer open_dialog(DesktopWindow& w, ArgReader& a);

// Brings the window to the front (asked by a second start on its data folder).
void present_window(DesktopWindow& w);

// Shows a warning with an OK button, without waiting for it (noted instead
// of only shown under the tests, as the page's messages are).
void show_warning(DesktopWindow& w, const std::string& title, const std::string& message);

// Asks, over the window, whether to quit although some work is unsaved:
// "Quedarme" (the default) or "Salir sin guardar". `answer` gets true for
// quitting. Noted for the tests as a "question" line of the opener log.
void ask_to_quit(DesktopWindow& w, const std::string& title, const std::string& text,
                 std::function<void(bool)> answer);

// Opens `url` with the system's handler (recorded instead under the tests).
void open_with_system(const DesktopWindow& w, const std::string& url);
// Shows the items in the desktop's file manager, else opens the folder of the
// first one (recorded instead under the tests).
void reveal_in_file_manager(const DesktopWindow& w, const std::vector<std::string>& paths);

// Builds the menu bar ("Velto", "Edit", "Window") into `bar`.
Status build_app_menu(DesktopWindow& w, GtkMenuShell* bar, GtkAccelGroup* accel);

}  // namespace velto
