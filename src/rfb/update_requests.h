#pragma once
// FramebufferUpdateRequest for the area the local screen shows.

namespace rfb {

void request_full_update();
void request_incremental_update();

}  // namespace rfb
