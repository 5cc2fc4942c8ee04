// Test helper: real input at the X server (XTest), as a person's keyboard and
// mouse give it, so that it goes through GTK like theirs.
//   x_input key ctrl+shift+q     presses the keys in order and releases them in reverse
//   x_input click X Y            moves the pointer to (X, Y) and clicks the primary button
//   x_input move X Y             only moves the pointer
//   x_input drag X1 Y1 X2 Y2     presses the primary button at (X1, Y1), moves to (X2, Y2) in steps, releases
//   x_input wheel X Y N          turns the wheel N notches at (X, Y): down for N > 0, up for N < 0
//   x_input hwheel X Y N         tilts it N notches sideways: right for N > 0, left for N < 0
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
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
    std::fputs("usage: x_input key a+b+c | click X Y | move X Y | drag X1 Y1 X2 Y2 | wheel|hwheel X Y N (with DISPLAY set)\n", stderr);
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
  } else if (what == "drag" && argc == 6) {
    const int x1 = std::atoi(argv[2]), y1 = std::atoi(argv[3]), x2 = std::atoi(argv[4]), y2 = std::atoi(argv[5]);
    XTestFakeMotionEvent(d, -1, x1, y1, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    // In steps, each reaching the window before the next, as a hand moves.
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
      XTestFakeMotionEvent(d, -1, x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps, CurrentTime);
      XSync(d, False);
      usleep(30000);
    }
    usleep(100000);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
  } else if ((what == "wheel" || what == "hwheel") && argc == 5) {
    const int n = std::atoi(argv[4]);
    XTestFakeMotionEvent(d, -1, std::atoi(argv[2]), std::atoi(argv[3]), CurrentTime);
    const unsigned button = what == "wheel" ? (n > 0 ? 5 : 4) : (n > 0 ? 7 : 6);
    for (int i = 0; i < (n > 0 ? n : -n); ++i) {
      XTestFakeButtonEvent(d, button, True, CurrentTime);
      XTestFakeButtonEvent(d, button, False, CurrentTime);
      XSync(d, False);
      usleep(20000);
    }
  } else {
    return 2;
  }
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
