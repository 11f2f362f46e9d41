#pragma once
// FramebufferUpdateRequest for the area the local screen shows, or for a part of the desktop.

#include <cstdint>

namespace rfb {

void request_full_update();
void request_incremental_update();
// A non-incremental request for that area of the desktop (in the server's coordinates): its
// pixels again, where the client could not draw them from what it holds.
void request_area_update(uint16_t x, uint16_t y, uint16_t width, uint16_t height);

}  // namespace rfb
