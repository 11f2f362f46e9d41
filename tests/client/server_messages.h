#pragma once
// Server messages as a test writes them: FramebufferUpdate with Raw rectangles,
// SetColourMapEntries, Bell and ServerCutText, and the session fixture that sets up a display mode
// the way the settings stage leaves it.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "client/display_modes.h"
#include "client/farewell.h"
#include "client/session.h"
#include "pc/vga.h"
#include "rfb/framebuffer_update.h"
#include "rfb/protocol_error.h"
#include "rfb/receive_buffer.h"
#include "platform/platform.h"
#include "support/client_fixture.h"
#include "transport/transport.h"

namespace pc {
inline void PrintTo(const Rgb6& c, std::ostream* out) {
    *out << "(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
}
}  // namespace pc

namespace test_messages {

inline byte_string u16(uint32_t n) {
    return {static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n & 0xFF)};
}
inline byte_string u32(uint32_t n) {
    return u16(n >> 16) + u16(n & 0xFFFF);
}

// The 4-byte FramebufferUpdate header.
inline byte_string update_header(uint32_t rectangles) {
    return byte_string{'\0', '\0'} + u16(rectangles);
}

// A rectangle header and its pixel bytes (row after row).
inline byte_string rectangle(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                             const byte_string& pixels, int32_t encoding = 0) {
    return u16(x) + u16(y) + u16(w) + u16(h) + u32(static_cast<uint32_t>(encoding)) + pixels;
}

// A whole update of one Raw rectangle.
inline byte_string update(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                          const byte_string& pixels) {
    return update_header(1) + rectangle(x, y, w, h, pixels);
}

// Pixel bytes from codes.
inline byte_string bytes(std::initializer_list<int> codes) {
    byte_string out;
    for (int c : codes) out += static_cast<char>(c);
    return out;
}

// A recognisable pattern of `count` bytes that differ from their neighbours.
inline byte_string pattern(size_t count, unsigned seed = 1) {
    byte_string out(count, '\0');
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>((i * 7 + seed * 13 + 1) % 251);
    return out;
}

struct Colour16 {
    uint16_t red, green, blue;
};

inline byte_string colour_map(uint32_t first_colour, const std::vector<Colour16>& entries) {
    byte_string out =
        byte_string{'\x01', '\0'} + u16(first_colour) + u16(static_cast<uint32_t>(entries.size()));
    for (const Colour16& e : entries) out += u16(e.red) + u16(e.green) + u16(e.blue);
    return out;
}

inline const byte_string bell = "\x02";

inline byte_string cut_text_header(uint32_t length) {
    return byte_string{'\x03', '\0', '\0', '\0'} + u32(length);
}

// The incremental request for a screen of the given size.
inline byte_string incremental_request(uint32_t width, uint32_t height) {
    return byte_string{'\x03', '\x01'} + u16(0) + u16(0) + u16(width) + u16(height);
}

// The client as the settings stage leaves it for the session: a display mode chosen and the screen
// in it, the view at its start, the driver found and the connection open.
class SessionFixture : public test_support::ClientFixture {
protected:
    void use_mode(rfb::display_mode mode) {
        transport::driver.driver_interrupt = transport::default_driver_interrupt;
        session().handle = test_support::ScriptedDriver::default_handle;
        session().view = {};
        client::set_up_display(session(), *client::find_display_mode(mode));
    }
    uint8_t pixel(int x, int y) const { return machine.vga().pixel(x, y); }
    // Fills the graphics screen with one colour, so pixels left undrawn can be told apart.
    void fill_screen(uint8_t colour) {
        for (int y = 0; y < machine.vga().height(); ++y)
            for (int x = 0; x < machine.vga().width(); ++x) machine.vga().plot(x, y, colour);
    }
    // An update handled as the main loop handles it: a server that breaks the protocol ends the
    // session with the reason (the farewell, status 1). The exit status, or nothing.
    std::optional<int> run_update_handler() {
        return run_to_end([&] {
            try {
                rfb::handle_framebuffer_update(session());
            } catch (const rfb::protocol_error& broken) {
                client::farewell_after_error(session(), broken.what());
            }
        });
    }
    // The session's received bytes as the main loop hands them to a handler.
    void received(const byte_string& first_read) { session().receive_buffer.append(first_read); }
    std::string left_in_buffer() const { return std::string(session().receive_buffer.view()); }
};

}  // namespace test_messages
