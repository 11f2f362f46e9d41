#pragma once
// Where the emulated screen goes in the window. A VGA monitor showed every mode (640x400 text,
// 320x200, 640x480) as the same 4:3 picture, so the window shows a 4:3 picture too: 640x480 times
// the largest whole factor that fits, centred with black bars; a window smaller than 640x480 gets
// the largest 4:3 picture that fits. Drawn with nearest-neighbour scaling, so pixels stay crisp.

namespace pc::window {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

inline constexpr int picture_base_width = 640;
inline constexpr int picture_base_height = 480;

// The picture's place in a drawing area of the given size (in pixels). Empty (all zero) for an
// area with no room. `fill` (full screen) takes the largest 4:3 picture that fits, whole factor
// or not: a display is not sized by the user, and bars of a third of it would waste it.
Rect picture_rect(int area_width, int area_height, bool fill = false);

// Where a point of the drawing area lies over the picture: 0.0 at the picture's left (top) pixel
// to 1.0 at its right (bottom) pixel, clamped to 0..1 outside it.
struct PictureFraction {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PictureFraction&) const = default;
};
PictureFraction picture_fraction(const Rect& picture, double x, double y);

}  // namespace pc::window
