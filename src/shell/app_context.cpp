/*
 * Gathers what is fixed at build time into one AppContext: the product texts, an icon drawn in
 * memory, the count of embedded files and the page's start address. The window settings keep their
 * struct's defaults.
 */
#include "shell/app_context.hpp"

#include <algorithm>
#include <cmath>

#include "services/app_info.hpp"
#include "shell/embedded_assets.hpp"

namespace velto {

// The window icon: a dark rounded square with a light gold double ring.
static Icon make_icon() {
  Icon icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      double cx = x + 0.5, cy = y + 0.5;
      // Rounded square: corners of radius 7.
      double qx = std::max(std::abs(cx - 16.0) - 9.0, 0.0), qy = std::max(std::abs(cy - 16.0) - 9.0, 0.0);
      // Corner circles are centred 9 from the middle, so 9 + 7 reaches the edge at 16. Pixel (0,
      // 0) gives qx = qy = 6.5, a distance of about 9.19, and stays transparent.
      bool inside = std::hypot(qx, qy) <= 7.0;
      double r = std::hypot(cx - 16.0, cy - 16.0);
      bool ring = (r >= 9.0 && r <= 11.0) || (r >= 4.5 && r <= 6.5);
      std::uint8_t* p = &icon.rgba[(y * 32 + x) * 4];
      if (!inside) continue;  // transparent
      if (ring) {
        p[0] = 0xE8, p[1] = 0xC7, p[2] = 0x7A;
      } else {
        p[0] = 0x1C, p[1] = 0x1C, p[2] = 0x22;
      }
      p[3] = 0xFF;
    }
  }
  return icon;
}

AppContext build_app_context() {
  AppContext c;
  c.product_name = kProductName;
  c.version = kProductVersion;
  c.identifier = kBundleIdentifier;
  c.description = kPackageDescription;
  c.authors = kPackageAuthors;
  c.icon = make_icon();
  c.asset_count = embedded_asset_count();
#ifdef VELTO_DEV_URL
  c.start_url = VELTO_DEV_URL;
  c.dev_origin = "http://localhost:1420";
#else
  // dev_origin stays empty here, so is_app_address accepts no development address.
  c.start_url = "velto://localhost/";
#endif
  return c;
}

}  // namespace velto
