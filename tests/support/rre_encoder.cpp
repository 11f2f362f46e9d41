// RRE as a server writes it: the count of subrectangles, the background, then each subrectangle's
// pixel, x, y, width and height.

#include "support/encoders.h"
#include "support/rfb_messages.h"

namespace test_support {

std::string rre_data(const picture& pixels) {
    const uint8_t background = most_common_pixel(pixels);
    const std::vector<subrectangle> cover = cover_with_subrectangles(pixels, background);
    std::string out = be32(static_cast<uint32_t>(cover.size())) + static_cast<char>(background);
    for (const subrectangle& s : cover) {
        out += static_cast<char>(s.pixel);
        out += be16(static_cast<uint16_t>(s.x)) + be16(static_cast<uint16_t>(s.y)) +
               be16(static_cast<uint16_t>(s.width)) + be16(static_cast<uint16_t>(s.height));
    }
    return out;
}

}  // namespace test_support
