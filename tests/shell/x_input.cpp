// Test helper: real input at the X server (XTest), as a person's keyboard and
// mouse give it, so that it goes through GTK like theirs.
//   x_input key ctrl+shift+q     presses the keys in order and releases them in reverse
//   x_input click X Y            moves the pointer to (X, Y) and clicks the primary button
//   x_input move X Y             only moves the pointer
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

KeySym keysym_of(const std::string& name) {
  if (name == "ctrl") return XK_Control_L;
  if (name == "shift") return XK_Shift_L;
  if (name == "alt") return XK_Alt_L;
  if (name == "escape") return XK_Escape;
  if (name == "return") return XK_Return;
  if (name == "backslash") return XK_backslash;
  return XStringToKeysym(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d || argc < 3) {
    std::fputs("usage: x_input key a+b+c | click X Y | move X Y (with DISPLAY set)\n", stderr);
    return 2;
  }
  std::string what = argv[1];
  if (what == "key") {
    std::vector<KeyCode> codes;
    std::string combo = argv[2];
    for (std::size_t at = 0; at <= combo.size();) {
      std::size_t plus = combo.find('+', at);
      if (plus == std::string::npos) plus = combo.size();
      KeySym sym = keysym_of(combo.substr(at, plus - at));
      KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
      if (!code) {
        std::fprintf(stderr, "x_input: no key for %s\n", combo.substr(at, plus - at).c_str());
        return 1;
      }
      codes.push_back(code);
      at = plus + 1;
    }
    for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
    for (auto c = codes.rbegin(); c != codes.rend(); ++c) XTestFakeKeyEvent(d, *c, False, CurrentTime);
  } else if ((what == "click" || what == "move") && argc == 4) {
    XTestFakeMotionEvent(d, -1, std::atoi(argv[2]), std::atoi(argv[3]), CurrentTime);
    if (what == "click") {
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
    }
  } else {
    return 2;
  }
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
