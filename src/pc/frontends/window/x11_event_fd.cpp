/*
 * Asks SDL for the native handles behind a window and, when they belong to X11, returns the socket
 * of that Xlib connection for polling.
 */
#include "pc/frontends/window/x11_event_fd.h"

#include <SDL.h>
#include <SDL_syswm.h>

// Xlib's macros (None, Bool, Status) stay in this file.
#if defined(TAVREL_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#define TAVREL_X11_FD 1
#endif

namespace pc::window {

int x11_connection_fd(SDL_Window* window) {
#ifdef TAVREL_X11_FD
    SDL_SysWMinfo info;
    // SDL fills the struct only for a caller that has first stamped it with the version it was
    // compiled against.
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr) {
        return ConnectionNumber(info.info.x11.display);
    }
#else
    (void)window;
#endif
    return -1;
}

}  // namespace pc::window
