#pragma once
// What a server sent an RFB 3.3 client (or a 3.8 one) that asked for 8-bit Raw pixels, colour-mapped
// or true colour (one byte a pixel either way), cut into its messages: for tests that record a
// real server's side of a session (recording_relay.h) and check what the client made of it. It
// reads as far as the bytes go; a message cut off at the end is left out, and a byte that begins
// no known message stops the reading (`stray_type`).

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

struct ServerUpdate {
    size_t rectangles = 0;
    size_t pixels = 0;
    size_t end_offset = 0;  // where the message ends in the stream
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
};

// The server's framebuffer as the whole updates of a stream painted it: one pixel value (a
// colour-map index, or a BGR233 pixel) a pixel, and which pixels any rectangle covered.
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
