// Placing the 4:3 picture in the window, and pointer positions back onto it.

#ifdef TAVREL_HAVE_WINDOW

#include <gtest/gtest.h>

#include <ostream>

#include "pc/frontends/window/scaler.h"

namespace pc::window {
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << "x" << r.height << " at (" << r.x << "," << r.y << ")";
}
std::ostream& operator<<(std::ostream& out, const PictureFraction& f) {
    return out << "(" << f.x << ", " << f.y << ")";
}
}  // namespace pc::window

namespace {

using pc::window::PictureFraction;
using pc::window::Rect;

TEST(WindowScaler, WholeFactorsOf640x480WhereTheyFitElseThe4To3ThatFits) {
    struct Case {
        int width, height;
        Rect expected;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {800, 600, {80, 60, 640, 480}},        // not quite 2x: stays 1x, centred
        {1279, 960, {319, 240, 640, 480}},
        {1280, 960, {0, 0, 1280, 960}},
        {1920, 1080, {320, 60, 1280, 960}},    // height limits the factor
        {1000, 3000, {180, 1260, 640, 480}},   // width limits it
        {3840, 2160, {640, 120, 2560, 1920}},
        {320, 240, {0, 0, 320, 240}},          // below 1x: the largest 4:3 that fits
        {400, 200, {67, 0, 266, 200}},
        {300, 400, {0, 87, 300, 225}},
        {0, 480, {}},
        {640, -1, {}},
        {1, 1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::window::picture_rect(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

TEST(WindowScaler, PointerFractionsReachBothEdgesAndClampOutside) {
    const Rect picture{80, 60, 640, 480};
    struct Case {
        double x, y;
        PictureFraction expected;
    };
    const Case cases[] = {
        {80, 60, {0.0, 0.0}},       // top left pixel
        {719, 539, {1.0, 1.0}},     // bottom right pixel
        {399.5, 299.5, {0.5, 0.5}},
        {0, 0, {0.0, 0.0}},         // in the black bar
        {2000, 10, {1.0, 0.0}},
        {-30, 5000, {0.0, 1.0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::window::picture_fraction(picture, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
    EXPECT_EQ(pc::window::picture_fraction(Rect{}, 10, 10), (PictureFraction{0.0, 0.0})) << "no picture";
}

}  // namespace

#endif  // TAVREL_HAVE_WINDOW
