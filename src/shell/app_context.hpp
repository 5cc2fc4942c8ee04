#pragma once
// The application's compiled-in configuration: the one window, where the
// interface comes from, the window icon and the embedded files.
#include <cstdint>
#include <string>
#include <vector>

namespace velto {

// The one window the configuration declares.
struct WindowConfig {
  std::string label = "main";
  std::string title = "Velto";
  int width = 1200, height = 800;          // logical points
  int min_width = 800, min_height = 500;
  bool overlay_title_bar = true;           // content fills the title bar area
  bool title_hidden = true;
  int buttons_x = 16, buttons_y = 23;      // window buttons over the content
  std::string content = "index.html";
};

// A straight RGBA picture, row by row from the top.
struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Everything the shell runs with, built once per desktop start.
struct AppContext {
  WindowConfig window;
  std::string product_name, version, identifier, description, authors;
  Icon icon;
  std::string start_url;   // the embedded interface, or the development server
  std::string dev_origin;  // "http://localhost:1420" in development builds, else empty
  std::size_t asset_count = 0;
};

AppContext build_app_context();

}  // namespace velto
