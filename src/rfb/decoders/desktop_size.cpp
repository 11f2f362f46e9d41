// DesktopSize: a rectangle without data whose width and height are the desktop's new size. What
// the screen showed of the old desktop may be gone, so the whole view is asked for again.

#include "rfb/decoders/decoders.h"
#include "rfb/session.h"
#include "rfb/view.h"

namespace rfb {

bool decode_desktop_size(session& session, const rectangle& area) {
    session.desktop_width = area.width;
    session.desktop_height = area.height;
    // The view held inside the new desktop (the overview rescaled) and asked for again.
    desktop_resized(session);
    return true;
}

}  // namespace rfb
