#pragma once
// What a server sent an RFB 3.3 client (or a 3.8 one) that asked for 8-bit pixels, colour-mapped
// or true colour (one byte a pixel either way), cut into its messages: for tests that record a
// real server's side of a session (recording_relay.h) and check what the client made of it. Update
// rectangles are walked in every encoding the client has (Raw, CopyRect, RRE, Hextile, ZRLE and
// the DesktopSize pseudo-rectangle), far enough to find where each ends. It reads as far as the
// bytes go; a message cut off at the end is left out, and a byte that begins no known message, or
// a rectangle in another encoding, stops the reading (`stray_type`, `stray_encoding`).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/colours.h"

namespace test_support {

struct ServerColourMap {
    std::uint16_t first_colour = 0;
    std::vector<Rgb16> entries;
};

// A rectangle's header: where it goes and its encoding (for DesktopSize, the new size).
struct ServerRectangle {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int32_t encoding = 0;
    // CopyRect: where the pixels come from.
    std::uint16_t source_x = 0;
    std::uint16_t source_y = 0;
};

struct ServerUpdate {
    size_t rectangles = 0;
    size_t pixels = 0;  // of the rectangles with pixels (not pseudo-rectangles)
    size_t start_offset = 0;  // where the message begins in the stream (its type byte)
    size_t end_offset = 0;    // where it ends
    std::vector<ServerRectangle> headers;
    // How many of its rectangles came in `encoding`.
    size_t count_of(std::int32_t encoding) const;
};

struct ServerStream {
    std::string version;  // "003.008", from the greeting
    std::uint32_t security_type = 0;
    // VNC Authentication (security type 2): the challenge. The SecurityResult after it, or over
    // RFB 3.8 after None; the opening goes on only after a result of 0.
    std::string challenge;
    std::optional<std::uint32_t> security_result;
    // Over RFB 3.8 only: the types the server offered.
    std::vector<std::uint8_t> security_types;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t bits_per_pixel = 0;
    std::uint8_t depth = 0;
    bool true_colour = false;
    std::string name;
    size_t opening_size = 0;  // bytes up to the end of ServerInit (the name included)

    std::vector<ServerColourMap> colour_maps;
    std::vector<ServerUpdate> updates;
    size_t bells = 0;
    std::vector<std::string> cut_texts;
    std::optional<std::uint8_t> stray_type;
    std::optional<std::int32_t> stray_encoding;

    // How many rectangles of all updates came in `encoding`.
    size_t rectangles_in(std::int32_t encoding) const;
};

// The server's framebuffer as the whole updates of a stream painted it: one pixel value (a
// colour-map index, or a BGR233 pixel) a pixel, and which pixels hold what the server sent. Raw
// and CopyRect rectangles paint; a rectangle in another encoding leaves its pixels unknown (not
// painted) until a later one paints them again.
struct PaintedFramebuffer {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<bool> painted;
    std::uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    bool painted_at(int x, int y) const { return painted[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// Cuts the stream into its messages; with `paint`, also paints every update's rectangles (those
// inside the ServerInit size) onto a framebuffer of that size.
ServerStream parse_server_stream(const std::string& bytes, PaintedFramebuffer* paint = nullptr);
// The same for a client that answered RFB 3.8 and chose None (`security_type` 1) from the
// server's list: the list, the SecurityResult, then ServerInit and on as above. A list without
// None ends the reading (`security_type` stays 0).
ServerStream parse_server_stream_38(const std::string& bytes, PaintedFramebuffer* paint = nullptr);

}  // namespace test_support
