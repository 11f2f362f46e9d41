#pragma once
// The descriptor of a window's X server connection: it becomes readable when an event for the
// window arrives, so the machine's idle wait can watch it.

struct SDL_Window;

namespace pc::window {

// The X connection's descriptor, or -1 when the window is not on X11 (Wayland, say) or the
// program was built without Xlib.
int x11_connection_fd(SDL_Window* window);

}  // namespace pc::window
