/*
 * Writes a UTF-8 title directly onto the X11 window behind an SDL window; builds without SDL's X11
 * driver, or windows on another backend, get false and no change.
 */
#include "platform/X11Title.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace platform {

bool setX11Utf8Title(SDL_Window* window, const std::string& title)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo fails unless the caller's SDL version is filled in first.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // Format 8 means the count below is in bytes, not characters.
    XChangeProperty(display, info.info.x11.window, name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // Sends the request now instead of waiting for the next event round-trip.
    XFlush(display);
    return true;
#else
    (void)window;
    (void)title;
    return false;
#endif
}

} // namespace platform
