// A desktop larger than the screen: TigerVNC's Xvnc at 1920x1080, x_test_client painting marks in
// its four corners and its middle and fine stripes between them, the whole program in this
// process behind a recording relay. In each display mode the viewer's own keys (F8, then a key)
// take the view to each corner, where the screen shows the server's pixels of that corner, its
// mark in the corner of the screen; a click after each pan reaches the X client at the desktop
// pixel drawn under the pointer; the scaled overview matches a shrink of the server's own
// screenshot (xwd) within the tolerance stated at `overview_slack`, and going back to 1:1 centres
// the view where the pointer was. On the wire: a pan asks for the strip it exposed and nothing
// else, then incremental updates of the view; the viewer's other keys send what they are for and
// nothing more.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "servers_session.h"
#include "common/end_of_run.h"
#include "support/child_process.h"
#include "support/farewell_text.h"
#include "support/live_session.h"
#include "support/ppm_picture.h"
#include "support/recording_relay.h"
#include "support/rfb_messages.h"
#include "support/server_stream.h"
#include "support/x_vnc_servers.h"

namespace {

using namespace std::chrono_literals;
using test_support::ClientUpdateRequest;
using test_support::LiveSession;
using test_support::RecordingRelay;
using test_support::Rgb8;
using test_support::XVncServer;

constexpr int desktop_width = 1920, desktop_height = 1080;

// A mark, 48x24 pixels. Every edge of the scene lies on a multiple of 24 pixels, so each block of
// desktop pixels that a cell of the overview stands for (6, 3 or 24 pixels square) is of one
// colour, the stripes aside.
struct Mark {
    const char* name;
    int x, y;
    const char* colour;
};
constexpr int mark_width = 48, mark_height = 24;
const std::vector<Mark> marks = {
    {"top left", 0, 0, "#ff5555"},
    {"top right", desktop_width - mark_width, 0, "#55ff55"},
    {"bottom right", desktop_width - mark_width, desktop_height - mark_height, "#ffff55"},
    {"bottom left", 0, desktop_height - mark_height, "#5555ff"},
    {"middle", desktop_width / 2 - mark_width / 2, desktop_height / 2 - mark_height / 2, "#ffffff"},
};
const char* const background = "#0000aa";

// Stripes of single pixels, white on black, which only an average of every pixel of a block shows
// as they are (a shrink that takes one pixel a cell shows them white or black): columns in one
// square, rows in another.
constexpr int stripes_size = 240;
constexpr int column_stripes_x = 240, column_stripes_y = 240;
constexpr int row_stripes_x = 1440, row_stripes_y = 600;

std::string fill(int x, int y, int width, int height, const std::string& colour) {
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," + std::to_string(height) +
           "," + colour;
}

std::vector<std::string> scene_command() {
    std::vector<std::string> command = {test_support::x_test_client_path(), "--background", background,
                                        "--hide-pointer"};
    const auto add = [&](const std::string& text) { command.insert(command.end(), {"--fill", text}); };
    add(fill(column_stripes_x, column_stripes_y, stripes_size, stripes_size, "#000000"));
    add(fill(row_stripes_x, row_stripes_y, stripes_size, stripes_size, "#000000"));
    for (int i = 0; i < stripes_size; i += 2) {
        add(fill(column_stripes_x + i, column_stripes_y, 1, stripes_size, "#ffffff"));
        add(fill(row_stripes_x, row_stripes_y + i, stripes_size, 1, "#ffffff"));
    }
    for (const Mark& mark : marks) add(fill(mark.x, mark.y, mark_width, mark_height, mark.colour));
    return command;
}

struct Mode {
    const char* name;
    const char* key;  // at the mode menu
    int columns, rows;
};

std::string mode_name(const ::testing::TestParamInfo<Mode>& info) { return info.param.name; }

// Scan codes of the keys typed after F8.
namespace scan {
constexpr std::uint8_t f8 = 66, home = 71, up = 72, page_up = 73, left = 75, right = 77, down = 80, page_down = 81;
constexpr std::uint8_t ctrl_left = 115, ctrl_right = 116, ctrl_up = 141, ctrl_down = 145;
}  // namespace scan

struct Origin {
    int x = 0, y = 0;
    bool operator==(const Origin&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Origin& origin) {
    return out << "(" << origin.x << ", " << origin.y << ")";
}

// The colour a screen cell shows: a pixel's palette entry, or a text cell's block (its foreground)
// or blank (its background).
Rgb8 shown_cell(const pc::Machine& machine, int column, int row) {
    if (machine.vga().mode() != pc::VideoMode::text) return servers::shown_at(machine, column, row);
    const pc::Cell& cell = machine.text().cell(row + 1, column + 1);
    const int colour = cell.character == 219 ? cell.attribute & 0x0F : (cell.attribute >> 4) & 0x07;
    return servers::shown(machine.vga().palette()[static_cast<size_t>(colour)]);
}

// The first screen cell that does not show the server's pixel drawn there for a view whose top-left
// cell shows desktop pixel `origin` (mode 13h: the colour-map index; mode 12h: index / 17 to the
// nearest; text: a block in colour index / 17 cut, as the client shows every server's pixels), or
// empty.
std::string view_mismatch(const pc::Machine& machine, const test_support::PaintedFramebuffer& painted, Origin origin,
                          const Mode& mode) {
    std::ostringstream out;
    for (int row = 0; row < mode.rows; ++row) {
        for (int column = 0; column < mode.columns; ++column) {
            const int x = origin.x + column, y = origin.y + row;
            if (x < 0 || y < 0 || x >= painted.width || y >= painted.height) {
                // No pixel of the desktop: black.
                if (shown_cell(machine, column, row) == Rgb8{}) continue;
                out << "cell (" << column << ", " << row << "), off the desktop, is " << shown_cell(machine, column, row);
                return out.str();
            }
            if (!painted.painted_at(x, y)) {
                out << "desktop pixel (" << x << ", " << y << ") under cell (" << column << ", " << row
                    << ") never came from the server";
                return out.str();
            }
            const int index = painted.at(x, y);
            if (machine.vga().mode() == pc::VideoMode::text) {
                const pc::Cell& cell = machine.text().cell(row + 1, column + 1);
                if (cell.character == 219 && cell.attribute == index / 17) continue;
                out << "cell (" << column << ", " << row << ") holds " << int{cell.character} << " in attribute "
                    << int{cell.attribute} << ", want a block in " << index / 17;
            } else {
                const int want = machine.vga().mode() == pc::VideoMode::mode12 ? static_cast<int>(std::lround(index / 17.0))
                                                                                : index;
                if (machine.vga().pixel(column, row) == want) continue;
                out << "cell (" << column << ", " << row << ") is " << int{machine.vga().pixel(column, row)} << ", want "
                    << want;
            }
            out << " for desktop pixel (" << x << ", " << y << "), index " << index;
            return out.str();
        }
    }
    return {};
}

int largest_difference(Rgb8 a, double red, double green, double blue) {
    return static_cast<int>(std::ceil(std::max({std::abs(a.r - red), std::abs(a.g - green), std::abs(a.b - blue)})));
}

// How far the overview's cells may be from the shrink of the screenshot: a cell's colour may be
// no further from its block's average (by the largest difference of a component) than the nearest
// colour the mode can show, plus this. The slack covers what lies between the two pictures: the
// server sends an 8-bit client the colours of its own 256-colour cube (levels of red and green 36
// apart, so a colour of the scene arrives up to 12 off), the client averages those, and it picks
// the nearest colour by squared distance on a table of 8-level steps rather than by the largest
// difference.
constexpr int overview_slack = 24;

class WholeDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (test_support::x_test_client_path().empty()) SKIP_OR_FAIL_WITHOUT("x_test_client was not built (no Xlib)");
        if (!test_support::on_search_path("xdotool")) SKIP_OR_FAIL_WITHOUT("xdotool is not installed (Debian package xdotool)");
        std::string why;
        XVncServer::Options options;
        options.width = desktop_width;
        options.height = desktop_height;
        options.desktop_name = "tavrel whole desktop";
        server_ = XVncServer::start(XVncServer::Kind::xvnc, why, options);
        if (!server_) SKIP_OR_FAIL_WITHOUT(why);
        scene_ = std::make_unique<test_support::ChildProcess>(scene_command(), server_->x_environment());
        ASSERT_TRUE(scene_->wait_for_text("READY")) << "x_test_client: " << scene_->log();
        relay_ = std::make_unique<RecordingRelay>(server_->port(), 0);
    }

    void TearDown() override {
        session_.reset();
        relay_.reset();
        scene_.reset();
        server_.reset();
    }

    // The program in this process, through the relay, in the mode, once its first view is drawn.
    void start(const Mode& mode) {
        mode_ = mode;
        session_ = std::make_unique<LiveSession>();
        session_->type(servers::connect_keys(relay_->port()));
        ASSERT_TRUE(session_->wait_for_text("Choose a video mode")) << server_->log();
        session_->type(mode.key);
        // The start position: the screen's first cell shows desktop pixel (0, 0), in every mode.
        const bool text = std::string(mode.key) == "3";
        ASSERT_TRUE(session_->wait_until(
            [&](const pc::Machine& machine) {
                return machine.vga().mode() == (text ? pc::VideoMode::text
                                                     : std::string(mode.key) == "1" ? pc::VideoMode::mode13
                                                                                    : pc::VideoMode::mode12) &&
                       test_support::parse_server_stream(relay_->from_server()).updates.size() >= 1;
            },
            20s));
    }

    void viewer_key(std::uint8_t scan_code) {
        session_->press(pc::KeyCode::extended(scan::f8));
        session_->press(pc::KeyCode::extended(scan_code));
    }
    void viewer_key(char character) {
        session_->press(pc::KeyCode::extended(scan::f8));
        session_->press(pc::KeyCode::of_character(static_cast<std::uint8_t>(character)));
    }

    // Waits until the screen shows the server's pixels for the view at `origin`.
    void expect_view(Origin origin, std::chrono::milliseconds timeout = 20s) {
        SCOPED_TRACE(::testing::Message() << "the view at " << origin);
        std::string mismatch;
        const auto until = std::chrono::steady_clock::now() + timeout;
        do {
            test_support::PaintedFramebuffer painted;
            test_support::parse_server_stream(relay_->from_server(), &painted);
            if (painted.width == desktop_width) {
                session_->inspect([&](const pc::Machine& machine) { mismatch = view_mismatch(machine, painted, origin, mode_); });
                if (mismatch.empty()) return;
            } else {
                mismatch = "no ServerInit";
            }
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < until);
        FAIL() << mismatch;
    }

    // The pointer over screen cell (column, row), a quarter of the way into it (so that the mouse
    // driver's position falls on it however it rounds), until the server's pointer is at `at`.
    void point_at(int column, int row, std::pair<int, int> at, std::uint8_t buttons = 0) {
        session_->point((column + 0.25) / mode_.columns, (row + 0.25) / mode_.rows, buttons);
        std::optional<std::pair<int, int>> location;
        const auto until = std::chrono::steady_clock::now() + 15s;
        while ((location = server_->pointer_location()) != at && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(location, at) << "cell (" << column << ", " << row << ")";
    }

    // A left click at screen cell (column, row), which must reach the X client at desktop pixel
    // (x, y).
    void expect_click(int column, int row, int x, int y) {
        ASSERT_NO_FATAL_FAILURE(point_at(column, row, {x, y}));
        const size_t mark = scene_->log_size();
        const std::string where = " x=" + std::to_string(x) + " y=" + std::to_string(y);
        session_->point((column + 0.25) / mode_.columns, (row + 0.25) / mode_.rows, 1);
        EXPECT_TRUE(scene_->wait_for_text("BUTTON down=1 button=1" + where, 15s, mark)) << scene_->log().substr(mark);
        session_->point((column + 0.25) / mode_.columns, (row + 0.25) / mode_.rows, 0);
        EXPECT_TRUE(scene_->wait_for_text("BUTTON down=0 button=1" + where, 15s, mark)) << scene_->log().substr(mark);
    }

    // The server's own picture of its screen.
    std::optional<test_support::RgbPicture> screenshot(std::string& why) const {
        std::string ppm;
        const auto status = test_support::run_command({"sh", "-c", "xwd -root -silent | convert xwd:- ppm:-"},
                                                      server_->x_environment(), 30s, &ppm);
        if (status != 0) {
            why = "xwd | convert failed";
            return std::nullopt;
        }
        return test_support::parse_ppm(ppm, why);
    }

    std::vector<test_support::ClientMessage> messages() const {
        return test_support::split_client_messages(relay_->from_client());
    }
    // The FramebufferUpdateRequests sent after the first `from` of them, once `done` holds for
    // them (or 15 s have passed).
    std::vector<ClientUpdateRequest> requests_after(
        size_t from, const std::function<bool(const std::vector<ClientUpdateRequest>&)>& done) const {
        std::vector<ClientUpdateRequest> sent;
        for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
            sent = test_support::update_requests(messages());
            sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(std::min(from, sent.size())));
            if (done(sent)) break;
            std::this_thread::sleep_for(20ms);
        }
        return sent;
    }
    size_t request_count() const { return test_support::update_requests(messages()).size(); }

    Mode mode_{};
    std::unique_ptr<XVncServer> server_;
    std::unique_ptr<test_support::ChildProcess> scene_;
    std::unique_ptr<RecordingRelay> relay_;
    std::unique_ptr<LiveSession> session_;
};

class WholeDesktopInEachMode : public WholeDesktop, public ::testing::WithParamInterface<Mode> {};

TEST_P(WholeDesktopInEachMode, EachCornerShowsItsMarkClicksLandUnderThePointerAndTheOverviewIsTheShrunkDesktop) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam()));
    const int columns = GetParam().columns, rows = GetParam().rows;

    // The scene as the server sends it: each mark where it was painted, the background around it.
    {
        test_support::PaintedFramebuffer painted;
        ASSERT_NO_FATAL_FAILURE(expect_view({0, 0}));  // the start position: the top-left corner
        const test_support::ServerStream stream = test_support::parse_server_stream(relay_->from_server(), &painted);
        ASSERT_FALSE(stream.colour_maps.empty()) << "Xvnc sends an 8-bit client a colour map";
        const auto colour_of = [&](int x, int y) {
            const test_support::ServerColourMap& map = stream.colour_maps.back();
            const test_support::Rgb16& entry = map.entries.at(painted.at(x, y) - map.first_colour);
            return Rgb8{static_cast<std::uint8_t>(entry.r >> 8), static_cast<std::uint8_t>(entry.g >> 8),
                        static_cast<std::uint8_t>(entry.b >> 8)};
        };
        const Mark& top_left = marks.front();
        EXPECT_TRUE(servers::close_to(colour_of(mark_width - 1, mark_height - 1), {255, 85, 85}, 16)) << top_left.name;
        EXPECT_TRUE(servers::close_to(colour_of(mark_width, 0), {0, 0, 170}, 16)) << "beside it, the background";
        EXPECT_TRUE(servers::close_to(colour_of(0, mark_height), {0, 0, 170}, 16)) << "below it, the background";
    }
    ASSERT_NO_FATAL_FAILURE(expect_click(mark_width / 2, mark_height / 2, mark_width / 2, mark_height / 2));

    // A whole screen at a time to each corner in turn (more presses than it takes: those at the edge
    // move nothing), the mark of each in that corner of the screen.
    struct Corner {
        std::uint8_t key;
        int presses;
        Origin origin;
        const Mark& mark;
    };
    const Origin right_edge{desktop_width - columns, 0}, bottom_right{desktop_width - columns, desktop_height - rows},
        bottom_left{0, desktop_height - rows};
    for (const Corner& corner : {Corner{scan::ctrl_right, desktop_width / columns + 1, right_edge, marks[1]},
                                 Corner{scan::ctrl_down, desktop_height / rows + 1, bottom_right, marks[2]},
                                 Corner{scan::ctrl_left, desktop_width / columns + 1, bottom_left, marks[3]}}) {
        SCOPED_TRACE(corner.mark.name);
        for (int i = 0; i < corner.presses; ++i) viewer_key(corner.key);
        ASSERT_NO_FATAL_FAILURE(expect_view(corner.origin));
        const int x = corner.mark.x + mark_width / 2, y = corner.mark.y + mark_height / 2;
        ASSERT_NO_FATAL_FAILURE(expect_click(x - corner.origin.x, y - corner.origin.y, x, y));
    }
    // Page Up a screen at a time back to the top-left corner.
    for (int i = 0; i < desktop_height / rows + 1; ++i) viewer_key(scan::page_up);
    ASSERT_NO_FATAL_FAILURE(expect_view({0, 0}));

    // The overview: the whole desktop shrunk into the screen, its shape kept (1920x1080 is a sixth
    // of itself in 320x200, a third in 640x480, a 24th in 80x50), centred between black bars.
    std::string why;
    const std::optional<test_support::RgbPicture> shot = screenshot(why);
    ASSERT_TRUE(shot) << why;
    ASSERT_EQ(shot->width, desktop_width);
    const int factor = std::max(desktop_width / columns, (desktop_height + rows - 1) / rows);
    const int shown_width = desktop_width / factor, shown_height = desktop_height / factor;
    const int left = (columns - shown_width) / 2, top = (rows - shown_height) / 2;
    struct Average {
        double r = 0, g = 0, b = 0;
    };
    std::vector<Average> reference(static_cast<size_t>(shown_width * shown_height));
    for (int row = 0; row < shown_height; ++row) {
        for (int column = 0; column < shown_width; ++column) {
            Average& a = reference[static_cast<size_t>(row * shown_width + column)];
            for (int y = row * factor; y < (row + 1) * factor; ++y) {
                for (int x = column * factor; x < (column + 1) * factor; ++x) {
                    const Rgb8 p = shot->at(x, y);
                    a.r += p.r;
                    a.g += p.g;
                    a.b += p.b;
                }
            }
            const double count = factor * factor;
            a = {a.r / count, a.g / count, a.b / count};
        }
    }
    viewer_key('s');
    const auto overview_mismatches = [&](const pc::Machine& machine, int& worst_excess, std::string& first) {
        // The colours the mode can show: the 256 palette entries, or the 16 colours.
        const size_t choices = machine.vga().mode() == pc::VideoMode::mode13 ? 256 : 16;
        std::vector<Rgb8> colours;
        for (size_t i = 0; i < choices; ++i) colours.push_back(servers::shown(machine.vga().palette()[i]));
        size_t mismatches = 0;
        worst_excess = -1000;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const Rgb8 seen = shown_cell(machine, column, row);
                const bool inside = column >= left && column < left + shown_width && row >= top && row < top + shown_height;
                if (!inside) {
                    if (seen == Rgb8{}) continue;
                    if (mismatches++ == 0) first = "cell (" + std::to_string(column) + ", " + std::to_string(row) + ") outside the desktop is not black";
                    continue;
                }
                const Average& a = reference[static_cast<size_t>((row - top) * shown_width + column - left)];
                int nearest = 1000;
                for (const Rgb8& c : colours) nearest = std::min(nearest, largest_difference(c, a.r, a.g, a.b));
                const int excess = largest_difference(seen, a.r, a.g, a.b) - nearest;
                worst_excess = std::max(worst_excess, excess);
                if (excess <= overview_slack) continue;
                if (mismatches++ == 0) {
                    std::ostringstream out;
                    out << "cell (" << column << ", " << row << ") shows " << seen << "; its block's average is ("
                        << a.r << ", " << a.g << ", " << a.b << "), the nearest colour of the mode " << nearest
                        << " off, this one " << nearest + excess;
                    first = out.str();
                }
            }
        }
        return mismatches;
    };
    size_t mismatches = 0;
    int worst_excess = 0;
    std::string first;
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        session_->inspect([&](const pc::Machine& machine) { mismatches = overview_mismatches(machine, worst_excess, first); });
        if (mismatches == 0) break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(mismatches, 0u) << "cells off the shrunk screenshot; the first: " << first;
    servers::observe("Xvnc", std::string(GetParam().name) + " overview of 1920x1080: the worst cell " +
                                 std::to_string(worst_excess) + " further from its block's average than the mode's nearest colour (" +
                                 std::to_string(overview_slack) + " allowed)");

    // The pointer over the middle mark in the overview, then back to 1:1 centred there: a click in
    // the middle of the screen lands on a pixel of the block the pointer was over, and the view is
    // the one that click names.
    const int mark_column = left + desktop_width / 2 / factor, mark_row = top + desktop_height / 2 / factor;
    const int block_x = (mark_column - left) * factor, block_y = (mark_row - top) * factor;
    session_->point((mark_column + 0.25) / columns, (mark_row + 0.25) / rows, 0);
    std::optional<std::pair<int, int>> pointer;
    for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
        pointer = server_->pointer_location();
        if (pointer && pointer->first >= block_x && pointer->first < block_x + factor && pointer->second >= block_y &&
            pointer->second < block_y + factor) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(pointer.has_value());
    EXPECT_GE(pointer->first, block_x) << "the overview's cell names a pixel of its block";
    EXPECT_LT(pointer->first, block_x + factor);
    EXPECT_GE(pointer->second, block_y);
    EXPECT_LT(pointer->second, block_y + factor);
    viewer_key('s');
    const Origin centred{pointer->first - columns / 2, pointer->second - rows / 2};
    ASSERT_NO_FATAL_FAILURE(expect_view(centred));
    ASSERT_NO_FATAL_FAILURE(expect_click(columns / 2, rows / 2, pointer->first, pointer->second));

    // Home: the start position again, where the first cell shows desktop pixel (0, 0).
    viewer_key(scan::home);
    const Origin start{0, 0};
    ASSERT_NO_FATAL_FAILURE(expect_view(start));
    ASSERT_NO_FATAL_FAILURE(expect_click(columns / 4, rows / 4, start.x + columns / 4, start.y + rows / 4));
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeDesktopInEachMode,
                         ::testing::Values(Mode{"mode13h", "1", 320, 200}, Mode{"mode12h", "2", 640, 480},
                                           Mode{"text80x50", "3", 80, 50}),
                         mode_name);

// After a pan, the requests on the wire: perhaps incremental ones of the old view still, then the
// strips that came into view (non-incremental), then only incremental ones of the new view.
std::string pan_requests_mismatch(const std::vector<ClientUpdateRequest>& sent, const ClientUpdateRequest& old_view,
                                  const std::vector<ClientUpdateRequest>& strips, const ClientUpdateRequest& new_view) {
    std::ostringstream out;
    size_t at = 0;
    while (at < sent.size() && sent[at] == old_view) ++at;
    for (const ClientUpdateRequest& strip : strips) {
        if (at >= sent.size() || !(sent[at] == strip)) {
            out << "request " << at << " is not the strip " << strip;
            break;
        }
        ++at;
    }
    if (out.str().empty()) {
        if (at >= sent.size()) out << "no request for the new view came";
        for (; at < sent.size(); ++at) {
            if (!(sent[at] == new_view)) {
                out << "request " << at << " is not an incremental one of the view " << new_view;
                break;
            }
        }
    }
    if (out.str().empty()) return {};
    out << "; sent:";
    for (const ClientUpdateRequest& request : sent) out << "\n  " << request;
    return out.str();
}

TEST_F(WholeDesktop, APanAsksForTheExposedStripOnlyThenForTheViewIncrementally) {
    const Mode mode{"mode13h", "1", 320, 200};
    ASSERT_NO_FATAL_FAILURE(start(mode));
    ASSERT_NO_FATAL_FAILURE(expect_view({0, 0}));  // the start position

    struct Pan {
        const char* name;
        std::uint8_t key;
        Origin from, to;
        std::vector<ClientUpdateRequest> strips;
    };
    const std::vector<Pan> pans = {
        // An eighth of the screen: only the 40 columns or 25 rows that came into view.
        {"right", scan::right, {0, 0}, {40, 0}, {{false, 320, 0, 40, 200}}},
        {"down", scan::down, {40, 0}, {40, 25}, {{false, 40, 200, 320, 25}}},
        {"left", scan::left, {40, 25}, {0, 25}, {{false, 0, 25, 40, 200}}},
        {"up", scan::up, {0, 25}, {0, 0}, {{false, 0, 0, 320, 25}}},
        // A whole screen keeps nothing in view: the new view whole.
        {"page down", scan::page_down, {0, 0}, {0, 200}, {{false, 0, 200, 320, 200}}},
        {"a screen right", scan::ctrl_right, {0, 200}, {320, 200}, {{false, 320, 200, 320, 200}}},
        {"a screen up", scan::ctrl_up, {320, 200}, {320, 0}, {{false, 320, 0, 320, 200}}},
    };
    for (const Pan& pan : pans) {
        SCOPED_TRACE(pan.name);
        const size_t before = request_count();
        viewer_key(pan.key);
        ASSERT_NO_FATAL_FAILURE(expect_view(pan.to));
        const ClientUpdateRequest old_view{true, static_cast<std::uint16_t>(pan.from.x), static_cast<std::uint16_t>(pan.from.y), 320, 200};
        const ClientUpdateRequest new_view{true, static_cast<std::uint16_t>(pan.to.x), static_cast<std::uint16_t>(pan.to.y), 320, 200};
        // An incremental request of the new view once the strips' answer has come; then a moment
        // for anything else the pan might send.
        requests_after(before, [&](const auto& got) { return std::count(got.begin(), got.end(), new_view) >= 1; });
        std::this_thread::sleep_for(300ms);
        const std::vector<ClientUpdateRequest> sent = requests_after(before, [](const auto&) { return true; });
        EXPECT_EQ(pan_requests_mismatch(sent, old_view, pan.strips, new_view), "");
    }
}

// The rest of the viewer's keys, with the beeps this frontend counts: a move past the desktop's
// edge, a key that is no action and Escape beep and send nothing; a clipboard this frontend cannot
// read beeps; F8 twice sends F8; c sends Ctrl+Alt+Del; r asks for the whole view again; q ends the
// session with the farewell.
TEST_F(WholeDesktop, TheViewersOtherKeysSendWhatTheyAreForAndNothingElse) {
    ASSERT_NO_FATAL_FAILURE(start(Mode{"mode13h", "1", 320, 200}));
    ASSERT_NO_FATAL_FAILURE(expect_view({0, 0}));  // the start position
    unsigned beeps = 0;
    session_->inspect([&](const pc::Machine& machine) { beeps = machine.beeps(); });
    const auto beeped = [&](unsigned more) {
        return session_->wait_until([&](const pc::Machine& machine) { return machine.beeps() >= beeps + more; }, 10s);
    };
    const size_t messages_before = messages().size();
    const auto sent_since = [&] {
        std::vector<test_support::ClientMessage> sent = messages();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(messages_before));
        return sent;
    };

    viewer_key(scan::left);  // the view is at the left edge already
    viewer_key(scan::up);    // and at the top
    viewer_key('x');
    session_->press(pc::KeyCode::extended(scan::f8));
    session_->press(pc::KeyCode::of_character(27));  // Escape
    viewer_key('v');
    EXPECT_TRUE(beeped(5)) << "a beep for each";
    // Then F8 twice: F8 itself for the server, the first key event since.
    viewer_key(scan::f8);
    const auto keys_sent = [&] { return test_support::key_events(sent_since()); };
    ASSERT_TRUE(session_->wait_until([&](const pc::Machine&) { return keys_sent().size() >= 2; }, 10s));
    EXPECT_EQ(keys_sent(), (std::vector<test_support::ClientKeyEvent>{{true, 0xffc5}, {false, 0xffc5}}));
    for (const test_support::ClientMessage& message : sent_since()) {
        EXPECT_NE(message.type, test_support::ClientMessageType::client_cut_text) << "nothing of a clipboard";
        if (message.type == test_support::ClientMessageType::framebuffer_update_request) {
            EXPECT_EQ(test_support::update_requests({message}).front(), (ClientUpdateRequest{true, 0, 0, 320, 200}))
                << "only the incremental requests of the view";
        }
    }

    const size_t keys_before = keys_sent().size();
    viewer_key('c');
    ASSERT_TRUE(session_->wait_until([&](const pc::Machine&) { return keys_sent().size() >= keys_before + 6; }, 10s));
    const std::vector<test_support::ClientKeyEvent> keys = keys_sent();
    EXPECT_EQ(std::vector<test_support::ClientKeyEvent>(keys.begin() + static_cast<std::ptrdiff_t>(keys_before), keys.end()),
              (std::vector<test_support::ClientKeyEvent>{
                  {true, 0xffe3}, {true, 0xffe9}, {true, 0xffff}, {false, 0xffff}, {false, 0xffe9}, {false, 0xffe3}}))
        << "Ctrl+Alt+Del, each released in turn";

    const size_t requests_before = request_count();
    viewer_key('r');
    const std::vector<ClientUpdateRequest> again = requests_after(requests_before, [](const auto& got) {
        return std::find(got.begin(), got.end(), ClientUpdateRequest{false, 0, 0, 320, 200}) != got.end();
    });
    EXPECT_NE(std::find(again.begin(), again.end(), ClientUpdateRequest{false, 0, 0, 320, 200}), again.end())
        << "the whole view asked for again";

    viewer_key('q');
    EXPECT_EQ(session_->wait_for_end(), exit_normal) << session_->failure();
    EXPECT_EQ(session_->text_rows().at(0), test_support::farewell_rows.front());
    unsigned beeps_at_end = 0;
    session_->inspect([&](const pc::Machine& machine) { beeps_at_end = machine.beeps(); });
    EXPECT_EQ(beeps_at_end, beeps + 5) << "no other key beeped";
}

}  // namespace
