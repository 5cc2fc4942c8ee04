#pragma once
// The one entry of the desktop library that `velto` loads for the window.

// The library's file name, looked for beside the executable.
inline constexpr const char* kDesktopLibraryName = "libvelto-desktop.so";
// Its entry: the desktop application with the process's arguments; returns
// the exit status.
inline constexpr const char* kDesktopEntryName = "velto_desktop_main";
using DesktopMain = int (*)(int argc, char** argv);

extern "C" int velto_desktop_main(int argc, char** argv);
