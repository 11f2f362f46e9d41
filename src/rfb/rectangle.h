#pragma once
// One rectangle of a FramebufferUpdate, as its 12-byte header gives it.

#include <cstdint>

namespace rfb {

struct rectangle {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t encoding = 0;
};

}  // namespace rfb
