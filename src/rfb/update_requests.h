#pragma once
// FramebufferUpdateRequest for the area the local screen shows, or for a part of the desktop.

#include "rfb/view.h"

namespace rfb {

// For what the view asks for (requested_area()).
void request_full_update(session& session);
void request_incremental_update(session& session);
// A request for that area of the desktop (in the server's coordinates); non-incremental: its
// pixels again, where the client could not draw them from what it holds. An empty area asks for
// nothing.
void request_area(session& session, const desktop_area& area, bool incremental = false);

}  // namespace rfb
