/*
 * Fits a centred 4:3 picture into an area in whole pixels, and turns points of that area into
 * fractions of the picture's span.
 */
#include "pc/frontends/window/scaler.h"

#include <algorithm>

namespace pc::window {

Rect picture_rect(int area_width, int area_height, bool fill) {
    if (area_width <= 0 || area_height <= 0) return {};
    int width = 0;
    int height = 0;
    const int factor = fill ? 0 : std::min(area_width / picture_base_width, area_height / picture_base_height);
    if (factor >= 1) {
        width = picture_base_width * factor;
        height = picture_base_height * factor;
    } else if (area_width * 3 <= area_height * 4) {
        // Too small for a whole factor (or filling): as wide as the area, 4:3.
        width = area_width;
        height = area_width * 3 / 4;
    } else {
        // Filling 1920x1080: 5760 exceeds 4320, so the height stays 1080, the width is 1440 and x
        // is 240.
        height = area_height;
        width = area_height * 4 / 3;
    }
    // A 1x1 area rounds down to height 0.
    if (width <= 0 || height <= 0) return {};
    return {(area_width - width) / 2, (area_height - height) / 2, width, height};
}

namespace {

double fraction_along(int start, int length, double position) {
    if (length <= 1) return 0.0;
    // Dividing by length - 1 puts the last pixel at exactly 1.0.
    return std::clamp((position - start) / (length - 1), 0.0, 1.0);
}

}  // namespace

PictureFraction picture_fraction(const Rect& picture, double x, double y) {
    return {fraction_along(picture.x, picture.width, x), fraction_along(picture.y, picture.height, y)};
}

}  // namespace pc::window
