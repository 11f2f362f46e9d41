// DesktopSize: a rectangle without data whose width and height are the desktop's new size. What
// the screen showed of the old desktop may be gone, so the whole view is asked for again.

#include "client/client_state.h"
#include "rfb/decoders/decoders.h"
#include "rfb/view.h"

namespace rfb {

bool decode_desktop_size(const rectangle& area) {
    client::control.desktop_width = area.width;
    client::control.desktop_height = area.height;
    // The view held inside the new desktop (the overview rescaled) and asked for again.
    desktop_resized();
    return true;
}

}  // namespace rfb
