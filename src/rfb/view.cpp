#include "rfb/view.h"

#include <algorithm>
#include <vector>

#include "rfb/overview.h"
#include "rfb/screen_sink.h"
#include "rfb/session.h"
#include "rfb/update_requests.h"

namespace rfb {

namespace {

int32_t desktop_width(const session& session) { return session.desktop_width; }
int32_t desktop_height(const session& session) { return session.desktop_height; }

desktop_area intersect(const desktop_area& a, const desktop_area& b) {
    const int32_t left = std::max(a.x, b.x);
    const int32_t top = std::max(a.y, b.y);
    const int32_t right = std::min(a.x + a.width, b.x + b.width);
    const int32_t bottom = std::min(a.y + a.height, b.y + b.height);
    if (left >= right || top >= bottom) return {};
    return {left, top, right - left, bottom - top};
}

desktop_area whole_desktop(const session& session) {
    return {0, 0, desktop_width(session), desktop_height(session)};
}

desktop_area view_rectangle(const session& session) {
    return {session.view.origin.x, session.view.origin.y, screen_columns(session), screen_rows(session)};
}

// What of the desktop the view shows and has asked for, so a move need not ask for it again.
desktop_area held_area(const session& session) { return intersect(view_rectangle(session), whole_desktop(session)); }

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

// An origin moved as far towards `wanted` as the desktop allows; an axis on which the desktop is
// no larger than the screen keeps its place.
desktop_point held_inside(const session& session, desktop_point wanted, desktop_point now) {
    const auto axis = [](int32_t want, int32_t current, int32_t desktop, int32_t screen) {
        if (desktop <= screen) return current;
        return std::clamp(want, 0, desktop - screen);
    };
    return {axis(wanted.x, now.x, desktop_width(session), screen_columns(session)),
            axis(wanted.y, now.y, desktop_height(session), screen_rows(session))};
}

overview_geometry fit_desktop(const session& session) {
    const int32_t columns = screen_columns(session), rows = screen_rows(session);
    const int64_t width = desktop_width(session), height = desktop_height(session);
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

void blank_whole_screen(const session& session) {
    blank_screen_area(session, 0, 0, screen_columns(session), screen_rows(session));
}

void enter_overview(session& session) {
    session.view.overview = true;
    session.view.scaled = fit_desktop(session);
    blank_whole_screen(session);
    reset_overview(session);
    request_full_update(session);
}

}  // namespace

int32_t screen_columns(const session& session) { return session.screen_width; }
int32_t screen_rows(const session& session) { return session.screen_height; }

desktop_area requested_area(const session& session) {
    if (session.view.overview) return whole_desktop(session);
    // Before the view has moved the request is the screen's size, also where that reaches past a
    // desktop no larger than the screen: servers of RFB 3.3 take that as they always have; a newer
    // one may not (wayvnc 0.5 crashes on it), so from those nothing outside the desktop is asked for.
    if (!session.view.moved && !session.protocol.at_least(3, 7)) return view_rectangle(session);
    return held_area(session);
}

desktop_point desktop_under(const session& session, screen_point at) {
    desktop_point point;
    const view_state& view = session.view;
    if (view.overview) {
        const overview_geometry& g = view.scaled;
        if (g.width <= 0 || g.height <= 0) return {};
        const int64_t column = std::clamp(at.column - g.left, 0, g.width - 1);
        const int64_t row = std::clamp(at.row - g.top, 0, g.height - 1);
        // The middle of the block of desktop pixels the cell shows.
        point = {static_cast<int32_t>((2 * column + 1) * desktop_width(session) / (2 * g.width)),
                 static_cast<int32_t>((2 * row + 1) * desktop_height(session) / (2 * g.height))};
    } else {
        point = {view.origin.x + at.column, view.origin.y + at.row};
    }
    return {std::clamp(point.x, 0, std::max(desktop_width(session) - 1, 0)),
            std::clamp(point.y, 0, std::max(desktop_height(session) - 1, 0))};
}

bool pan_view(session& session, int32_t columns, int32_t rows) {
    view_state& view = session.view;
    if (view.overview) return false;
    const desktop_point from = view.origin;
    const desktop_point to = held_inside(session, {from.x + columns, from.y + rows}, from);
    if (to == from) return false;
    const desktop_area held = held_area(session);
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    const int32_t width = screen_columns(session), height = screen_rows(session);
    // What stays visible moves on the screen; what comes into view is blanked until it comes.
    copy_screen_cells(session, dx, dy, width, height, 0, 0);
    if (dx > 0) blank_screen_area(session, width - dx, 0, dx, height);
    if (dx < 0) blank_screen_area(session, 0, 0, -dx, height);
    if (dy > 0) blank_screen_area(session, 0, height - dy, width, dy);
    if (dy < 0) blank_screen_area(session, 0, 0, width, -dy);
    view.origin = to;
    view.moved = true;
    for (const desktop_area& strip : subtract(requested_area(session), held)) request_area(session, strip);
    return true;
}

void return_to_start(session& session) {
    session.view = {};
    blank_whole_screen(session);
    request_full_update(session);
}

void toggle_overview(session& session, desktop_point centre) {
    view_state& view = session.view;
    if (!view.overview) {
        enter_overview(session);
        return;
    }
    view.overview = false;
    view.origin = held_inside(session, {centre.x - screen_columns(session) / 2, centre.y - screen_rows(session) / 2},
                              view.origin);
    view.moved = true;
    blank_whole_screen(session);
    request_full_update(session);
}

void refresh_view(session& session) { request_full_update(session); }

void desktop_resized(session& session) {
    view_state& view = session.view;
    if (view.overview) {
        enter_overview(session);
        return;
    }
    blank_beyond_desktop(session);
    if (view.moved) {
        // Held inside the new desktop; along an axis where it is no larger than the screen, at its
        // start.
        view.origin = held_inside(session, view.origin, {0, 0});
        blank_whole_screen(session);
    }
    refresh_view(session);
}

}  // namespace rfb
