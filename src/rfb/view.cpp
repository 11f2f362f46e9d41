#include "rfb/view.h"

#include <algorithm>
#include <vector>

#include "client/client_state.h"
#include "rfb/overview.h"
#include "rfb/screen_sink.h"
#include "rfb/update_requests.h"

namespace rfb {

namespace {

// The start position: server pixel (x, y) at column x - 1, row y + 1 (text cells counted from 1).
constexpr int32_t start_offset_x = 1;
constexpr int32_t start_offset_y = 1;

// Text cells are placed counting from 1, pixels from 0: the same offsets put the text screen's
// first cell one desktop pixel further right and down.
int32_t cell_base() { return client::control.display_mode == client::mode_text ? 1 : 0; }

int32_t desktop_width() { return client::control.desktop_width; }
int32_t desktop_height() { return client::control.desktop_height; }

desktop_area intersect(const desktop_area& a, const desktop_area& b) {
    const int32_t left = std::max(a.x, b.x);
    const int32_t top = std::max(a.y, b.y);
    const int32_t right = std::min(a.x + a.width, b.x + b.width);
    const int32_t bottom = std::min(a.y + a.height, b.y + b.height);
    if (left >= right || top >= bottom) return {};
    return {left, top, right - left, bottom - top};
}

desktop_area whole_desktop() { return {0, 0, desktop_width(), desktop_height()}; }

desktop_area start_request() { return {1, 1, screen_columns(), screen_rows()}; }

desktop_area view_rectangle(desktop_point origin) { return {origin.x, origin.y, screen_columns(), screen_rows()}; }

// What of the desktop the view shows and has asked for, so a move need not ask for it again.
desktop_area held_area() {
    const desktop_area shown = intersect(view_rectangle(view_origin()), whole_desktop());
    return view.moved ? shown : intersect(shown, start_request());
}

// `area` without `hole`: the bands above and below it, and to its left and right.
std::vector<desktop_area> subtract(const desktop_area& area, const desktop_area& hole) {
    const desktop_area inner = intersect(area, hole);
    if (inner.empty()) return {area};
    std::vector<desktop_area> parts = {
        {area.x, area.y, area.width, inner.y - area.y},
        {area.x, inner.y + inner.height, area.width, area.y + area.height - inner.y - inner.height},
        {area.x, inner.y, inner.x - area.x, inner.height},
        {inner.x + inner.width, inner.y, area.x + area.width - inner.x - inner.width, inner.height},
    };
    std::erase_if(parts, [](const desktop_area& part) { return part.empty(); });
    return parts;
}

void set_origin(desktop_point origin) {
    client::control.view_offset_x = origin.x - cell_base();
    client::control.view_offset_y = cell_base() - origin.y;
}

// An origin moved as far towards `wanted` as the desktop allows; an axis on which the desktop is
// no larger than the screen keeps its place.
desktop_point held_inside(desktop_point wanted, desktop_point now) {
    const auto axis = [](int32_t want, int32_t current, int32_t desktop, int32_t screen) {
        if (desktop <= screen) return current;
        return std::clamp(want, 0, desktop - screen);
    };
    return {axis(wanted.x, now.x, desktop_width(), screen_columns()),
            axis(wanted.y, now.y, desktop_height(), screen_rows())};
}

overview_geometry fit_desktop() {
    const int32_t columns = screen_columns(), rows = screen_rows();
    const int64_t width = desktop_width(), height = desktop_height();
    if (width <= 0 || height <= 0) return {};
    // Shrunk to fit, aspect kept, never enlarged.
    int64_t shown_width = std::min<int64_t>(columns, width);
    int64_t shown_height = std::max<int64_t>(1, height * shown_width / width);
    if (shown_height > rows) {
        shown_height = std::min<int64_t>(rows, height);
        shown_width = std::max<int64_t>(1, width * shown_height / height);
    }
    return {static_cast<int32_t>((columns - shown_width) / 2), static_cast<int32_t>((rows - shown_height) / 2),
            static_cast<int32_t>(shown_width), static_cast<int32_t>(shown_height)};
}

void enter_overview() {
    view.overview = true;
    view.scaled = fit_desktop();
    blank_screen_area(0, 0, screen_columns(), screen_rows());
    reset_overview();
    request_full_update();
}

}  // namespace

int32_t screen_columns() { return client::control.screen_width; }
int32_t screen_rows() { return client::control.screen_height; }

desktop_point view_origin() {
    return {cell_base() + client::control.view_offset_x, cell_base() - client::control.view_offset_y};
}

desktop_area requested_area() {
    if (view.overview) return whole_desktop();
    if (!view.moved) {
        // The start area reaches past the desktop when the desktop is no larger than the screen.
        // Servers of RFB 3.3 take that as they always have; a newer one may not (wayvnc 0.5 crashes
        // on it), so from those nothing outside the desktop is asked for.
        if (client::control.protocol.at_least(3, 7)) return intersect(start_request(), whole_desktop());
        return start_request();
    }
    return intersect(view_rectangle(view_origin()), whole_desktop());
}

desktop_point desktop_under(screen_point at) {
    desktop_point point;
    if (view.overview) {
        const overview_geometry& g = view.scaled;
        if (g.width <= 0 || g.height <= 0) return {};
        const int64_t column = std::clamp(at.column - g.left, 0, g.width - 1);
        const int64_t row = std::clamp(at.row - g.top, 0, g.height - 1);
        // The middle of the block of desktop pixels the cell shows.
        point = {static_cast<int32_t>((2 * column + 1) * desktop_width() / (2 * g.width)),
                 static_cast<int32_t>((2 * row + 1) * desktop_height() / (2 * g.height))};
    } else {
        const desktop_point origin = view_origin();
        point = {origin.x + at.column, origin.y + at.row};
    }
    return {std::clamp(point.x, 0, std::max(desktop_width() - 1, 0)),
            std::clamp(point.y, 0, std::max(desktop_height() - 1, 0))};
}

bool pan_view(int32_t columns, int32_t rows) {
    if (view.overview) return false;
    const desktop_point from = view_origin();
    const desktop_point to = held_inside({from.x + columns, from.y + rows}, from);
    if (to == from) return false;
    const desktop_area held = held_area();
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    // What stays visible moves on the screen; what comes into view is blanked until it comes.
    copy_screen_cells(dx, dy, screen_columns(), screen_rows(), 0, 0);
    if (dx > 0) blank_screen_area(screen_columns() - dx, 0, dx, screen_rows());
    if (dx < 0) blank_screen_area(0, 0, -dx, screen_rows());
    if (dy > 0) blank_screen_area(0, screen_rows() - dy, screen_columns(), dy);
    if (dy < 0) blank_screen_area(0, 0, screen_columns(), -dy);
    set_origin(to);
    view.moved = true;
    for (const desktop_area& strip : subtract(requested_area(), held)) request_area(strip);
    return true;
}

void return_to_start() {
    view = {};
    client::control.view_offset_x = start_offset_x;
    client::control.view_offset_y = start_offset_y;
    blank_screen_area(0, 0, screen_columns(), screen_rows());
    request_full_update();
}

void toggle_overview(desktop_point centre) {
    if (!view.overview) {
        enter_overview();
        return;
    }
    view.overview = false;
    const desktop_point from = view_origin();
    set_origin(held_inside({centre.x - screen_columns() / 2, centre.y - screen_rows() / 2}, from));
    view.moved = true;
    blank_screen_area(0, 0, screen_columns(), screen_rows());
    request_full_update();
}

void refresh_view() { request_full_update(); }

void desktop_resized() {
    if (view.overview) {
        enter_overview();
        return;
    }
    blank_beyond_desktop();
    if (view.moved) {
        // Held inside the new desktop; along an axis where it is no larger than the screen, at its
        // start.
        set_origin(held_inside(view_origin(), {0, 0}));
        blank_screen_area(0, 0, screen_columns(), screen_rows());
    }
    refresh_view();
}

}  // namespace rfb
