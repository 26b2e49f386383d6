#pragma once

#include <string>

struct SDL_Window;

namespace platform {

// Puts the title on an SDL window's X11 window as _NET_WM_NAME in UTF-8, which is what desktops
// show. SDL leaves that property out when Xlib cannot convert the title in the process's locale
// (the C locale takes ASCII only). False when the window is not on X11.
bool setX11Utf8Title(SDL_Window* window, const std::string& title);

} // namespace platform
