#include "rfb/overview.h"

#include <algorithm>

#include "rfb/pixel_colours.h"
#include "rfb/screen_sink.h"
#include "rfb/session.h"
#include "rfb/view.h"


namespace rfb {

namespace {

// The desktop pixels a cell's block covers along one axis: [first, end) of the cell at `index` of
// `cells` over `pixels`.
int64_t block_start(int64_t index, int64_t cells, int64_t pixels) { return (index * pixels + cells - 1) / cells; }

// The cell a desktop pixel falls in along one axis.
int64_t cell_of(int64_t pixel, int64_t cells, int64_t pixels) { return pixel * cells / pixels; }

// The pixels of the block drawn so far, and their average: those of the last rectangle, the block's
// undrawn part filled first, then the pixels from before it that they did not replace.
struct block_average {
    overview_state::colour_sum colour;
    int64_t count = 0;
};
block_average drawn_average(const overview_state::cell& cell, int64_t area) {
    const int64_t filled = std::min<int64_t>(cell.drawn_count, area - cell.before_count);
    const int64_t kept = cell.before_count - (cell.drawn_count - filled);
    const int64_t count = cell.before_count + filled;
    if (count <= 0) return {};
    const float k = static_cast<float>(kept), per_pixel = 1.0f / static_cast<float>(count);
    const auto each = [&](float before, float drawn) { return (before * k + drawn) * per_pixel; };
    return {{each(cell.before.red, cell.drawn.red), each(cell.before.green, cell.drawn.green),
             each(cell.before.blue, cell.drawn.blue)},
            count};
}

// The blocks' starts for the current geometry and desktop, made again when either has changed.
void make_block_starts(session& session) {
    overview_state& overview = session.overview;
    const overview_geometry& g = session.view.scaled;
    const int32_t width = session.desktop_width, height = session.desktop_height;
    if (overview.made_for_width == width && overview.made_for_height == height && overview.made_for_columns == g.width &&
        overview.made_for_rows == g.height) {
        return;
    }
    const auto starts = [](std::vector<int32_t>& out, int64_t cells, int64_t pixels) {
        out.resize(static_cast<size_t>(cells) + 1);
        for (int64_t i = 0; i <= cells; ++i) out[static_cast<size_t>(i)] = static_cast<int32_t>(block_start(i, cells, pixels));
    };
    starts(overview.column_starts, g.width, width);
    starts(overview.row_starts, g.height, height);
    overview.made_for_width = width;
    overview.made_for_height = height;
    overview.made_for_columns = g.width;
    overview.made_for_rows = g.height;
}

int64_t column_start(const overview_state& overview, int64_t column) {
    return overview.column_starts[static_cast<size_t>(column)];
}
int64_t row_start(const overview_state& overview, int64_t row) { return overview.row_starts[static_cast<size_t>(row)]; }

// `count` pixels of the cell's block drawn by the current rectangle in colours that add up to
// `sum`; with `replaced` they paint over as many of the rectangle's own pixels of that colour, else
// over pixels from before it. Draws the cell.
void change_cell(session& session, int64_t column, int64_t row, int64_t count, const overview_state::colour_sum& sum,
                 const std::optional<rgb8>& replaced = std::nullopt) {
    overview_state& overview = session.overview;
    const overview_geometry& g = session.view.scaled;
    const int64_t area = std::max<int64_t>((column_start(overview, column + 1) - column_start(overview, column)) *
                                               (row_start(overview, row + 1) - row_start(overview, row)),
                                           1);
    overview_state::cell& cell = overview.cells[static_cast<size_t>((g.top + row) * screen_columns(session) + g.left + column)];
    if (cell.rectangle != overview.rectangle) {
        // The first pixels of this rectangle here: what the block held so far is what they fill up
        // or replace.
        const block_average now = drawn_average(cell, area);
        cell.before = now.colour;
        cell.before_count = static_cast<uint32_t>(now.count);
        cell.drawn = {};
        cell.drawn_count = 0;
        cell.rectangle = overview.rectangle;
    }
    cell.drawn.red += sum.red;
    cell.drawn.green += sum.green;
    cell.drawn.blue += sum.blue;
    if (replaced) {
        const auto n = static_cast<float>(count);
        cell.drawn.red -= n * replaced->red;
        cell.drawn.green -= n * replaced->green;
        cell.drawn.blue -= n * replaced->blue;
    } else {
        cell.drawn_count = static_cast<uint32_t>(std::min<int64_t>(cell.drawn_count + count, area));
    }
    const overview_state::colour_sum average = drawn_average(cell, area).colour;
    const auto component = [](float value) { return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f)); };
    const uint8_t colour =
        nearest_screen_colour(session, {component(average.red), component(average.green), component(average.blue)});
    // A rectangle's rows change a cell many times over, mostly to the colour it has.
    if (colour == cell.shown) return;
    cell.shown = colour;
    draw_screen_cell(session, static_cast<int32_t>(g.left + column), static_cast<int32_t>(g.top + row), colour);
}

bool showing_desktop(session& session) {
    if (session.view.scaled.width <= 0 || session.view.scaled.height <= 0 || session.desktop_width <= 0 ||
        session.desktop_height <= 0 || session.overview.cells.empty()) {
        return false;
    }
    make_block_starts(session);
    return true;
}

}  // namespace

void reset_overview(session& session) {
    overview_state& overview = session.overview;
    overview.cells.assign(static_cast<size_t>(std::max(screen_columns(session), 0) * std::max(screen_rows(session), 0)), {});
    overview.made_for_columns = overview.made_for_rows = 0;
}

void overview_begin_rectangle(session& session) {
    // 0 stands for no rectangle at all.
    uint32_t& rectangle = session.overview.rectangle;
    if (++rectangle == 0) rectangle = 1;
}

void overview_draw_run(session& session, int32_t x, int32_t y, std::string_view pixels) {
    if (!showing_desktop(session)) return;
    const overview_geometry& g = session.view.scaled;
    const int64_t width = session.desktop_width, height = session.desktop_height;
    if (y < 0 || y >= height || x >= width || pixels.empty()) return;
    // The part of the run on the desktop.
    int64_t first = std::max<int64_t>(x, 0);
    const int64_t end = std::min<int64_t>(x + static_cast<int64_t>(pixels.size()), width);
    const int64_t row = cell_of(y, g.height, height);
    const std::array<rgb8, 256>& colours = pixel_colours(session);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.data()) - x;
    for (int64_t column = cell_of(first, g.width, width); first < end; ++column) {
        const int64_t cell_end = std::min(column_start(session.overview, column + 1), end);
        uint32_t red = 0, green = 0, blue = 0;
        for (int64_t i = first; i < cell_end; ++i) {
            const rgb8& colour = colours[bytes[i]];
            red += colour.red;
            green += colour.green;
            blue += colour.blue;
        }
        change_cell(session, column, row, cell_end - first,
                    {static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue)});
        first = cell_end;
    }
}

void overview_fill(session& session, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t pixel,
                   std::optional<uint8_t> under) {
    if (!showing_desktop(session) || width <= 0 || height <= 0) return;
    const overview_geometry& g = session.view.scaled;
    const int64_t desktop_width = session.desktop_width, desktop_height = session.desktop_height;
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, desktop_width);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, desktop_height);
    if (left >= right || top >= bottom) return;
    const rgb8 colour = pixel_colour(session, pixel);
    const std::optional<rgb8> replaced = under ? std::optional<rgb8>(pixel_colour(session, *under)) : std::nullopt;
    const overview_state& overview = session.overview;
    for (int64_t row = cell_of(top, g.height, desktop_height); row <= cell_of(bottom - 1, g.height, desktop_height); ++row) {
        const int64_t rows = std::min(row_start(overview, row + 1), bottom) - std::max(row_start(overview, row), top);
        for (int64_t column = cell_of(left, g.width, desktop_width); column <= cell_of(right - 1, g.width, desktop_width);
             ++column) {
            const int64_t columns =
                std::min(column_start(overview, column + 1), right) - std::max(column_start(overview, column), left);
            const auto count = static_cast<float>(rows * columns);
            change_cell(session, column, row, rows * columns, {colour.red * count, colour.green * count, colour.blue * count},
                        replaced);
        }
    }
}

}  // namespace rfb
