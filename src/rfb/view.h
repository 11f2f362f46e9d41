#pragma once
// The view: which part of the server's desktop the screen shows. Server pixel (x, y) is drawn at
// screen cell (x - origin x, y - origin y); at the start the origin is (0, 0), the top-left part of
// the desktop, and the update requests ask for the screen's size from (0, 0). Panning moves it a
// screen-sized window over the desktop; the scaled overview shows the whole desktop shrunk into
// the screen.
//
// Screen positions here count cells from 0 in every mode (in text mode column 0 is the first
// column); desktop positions are server pixels.

#include <cstdint>

namespace rfb {

struct desktop_area {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const desktop_area&) const = default;
};

struct screen_point {
    int32_t column = 0;
    int32_t row = 0;
};

struct desktop_point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const desktop_point&) const = default;
};

// Where the overview puts the desktop: `width` x `height` cells from (left, top), the rest black.
struct overview_geometry {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct view_state {
    desktop_point origin;   // the desktop pixel at the screen's first cell, in the 1:1 view
    bool moved = false;     // panned since the start: the requests cover only the desktop
    bool overview = false;  // the whole desktop, scaled
    overview_geometry scaled;
};

struct session;

// The screen's size in cells (pixels, or text cells): 320x200, 640x480 or 80x50.
int32_t screen_columns(const session& session);
int32_t screen_rows(const session& session);

// What the update requests ask for: the start area (0, 0, screen size; in RFB 3.7 and 3.8 only
// what of it the desktop has), the view once it has moved, or the whole desktop in the overview.
desktop_area requested_area(const session& session);

// The desktop pixel shown under a screen position: in the 1:1 view through the placement, in the
// overview through its scale; always a pixel of the desktop (clamped onto it).
desktop_point desktop_under(const session& session, screen_point at);

// Moves the 1:1 view by `columns` and `rows` cells, held inside the desktop (a desktop no larger
// than the screen does not move). What stays visible is shifted on the screen, the exposed parts
// are blanked and asked for (non-incremental requests of just those strips). False when the view
// could not move that way (or the overview is shown).
bool pan_view(session& session, int32_t columns, int32_t rows);

// Back to the start position and the start requests, as at the beginning of the session.
void return_to_start(session& session);

// Switches between the 1:1 view and the overview: the overview asks for the whole desktop; back in
// 1:1 the view is centred on `centre` (a desktop pixel) and asks for what it shows.
void toggle_overview(session& session, desktop_point centre);

// Asks for the whole view again (non-incremental).
void refresh_view(session& session);

// The desktop has a new size (desktop-size): the view is held inside it, the overview rescaled,
// and the whole view asked for again.
void desktop_resized(session& session);

}  // namespace rfb
