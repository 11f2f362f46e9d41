#pragma once
// The ground of the decoders' tests: an update in some encoding must leave the screen as the same
// pixels sent Raw do, in every display mode, in colour-map and true colour, and however its bytes
// are cut into reads. Every encoding has been asked for, as the settings stage records it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/session.h"
#include "pc/text_screen.h"
#include "rfb/framebuffer_update.h"
#include "rfb/protocol.h"
#include "rfb/receive_buffer.h"
#include "server_messages.h"
#include "support/encoders.h"

namespace encoded_updates {

using test_support::picture;

inline const std::vector<int32_t> every_encoding = {
    rfb::encoding_zrle, rfb::encoding_hextile,      rfb::encoding_rre, rfb::encoding_copy_rect,
    rfb::encoding_raw,  rfb::encoding_desktop_size,
};

// A pixel value no test picture holds, for the screen before an update: a pixel left undrawn then
// differs from the same pixel drawn.
inline constexpr uint8_t unused_pixel = 251;

struct display {
    rfb::display_mode mode;
    bool true_colour;
    const char* name;
};
inline const display every_display[] = {
    {rfb::display_mode::vga256, false, "320x200 colour map"}, {rfb::display_mode::vga16, false, "640x480 colour map"},
    {rfb::display_mode::text, false, "text colour map"},      {rfb::display_mode::vga256, true, "320x200 true colour"},
    {rfb::display_mode::vga16, true, "640x480 true colour"},  {rfb::display_mode::text, true, "text true colour"},
};
inline const display colour_map_320x200 = every_display[0];

// What the screen shows, in whichever mode.
struct screen_picture {
    std::vector<uint8_t> pixels;
    std::vector<pc::Cell> cells;
    bool operator==(const screen_picture&) const = default;
};

// A picture `width` x `height` from `pixel(x, y)`.
template <typename Pixel>
picture make_picture(int width, int height, Pixel&& pixel) {
    picture out{static_cast<uint16_t>(width), static_cast<uint16_t>(height), {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.pixels += static_cast<char>(pixel(x, y));
    return out;
}

// A whole update of one rectangle in `encoding` with `data`.
inline byte_string update_of(uint32_t x, uint32_t y, uint32_t width, uint32_t height, int32_t encoding,
                             const byte_string& data) {
    return test_messages::update_header(1) + test_messages::rectangle(x, y, width, height, data, encoding);
}
// The same pixels as a Raw update.
inline byte_string raw_update(uint32_t x, uint32_t y, const picture& pixels) {
    return test_messages::update(x, y, pixels.width, pixels.height, pixels.pixels);
}

class DecoderTest : public test_messages::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        session().encodings = every_encoding;
        start_display(colour_map_320x200);
    }

    // The display set up afresh: its mode, the screen in the unused pixel (text: blank cells in the
    // default colours), a new session (receive buffer and ZRLE stream), no driver records.
    void start_display(const display& shown) {
        machine.text().set_attribute(pc::TextScreen::default_attribute);
        use_mode(shown.mode);
        session().true_colour = shown.true_colour;
        if (shown.mode != rfb::display_mode::text) fill_screen(shown.mode == rfb::display_mode::vga16 ? 15 : unused_pixel);
        session().receive_buffer.clear();
        session().zrle_stream = {};
        driver.clear_records();
    }

    screen_picture screen() const {
        if (session().mode == rfb::display_mode::text) {
            return {{}, {machine.text().cells().begin(), machine.text().cells().end()}};
        }
        return {{machine.vga().pixels().begin(), machine.vga().pixels().end()}, {}};
    }

    // `message` handed to the handler the way the main loop hands it: its first `reads[0]` bytes
    // already received, each later piece in a read of its own after one that brings nothing, the
    // rest in a last read. True when the handler drew the whole message.
    bool handle(const byte_string& message, const std::vector<size_t>& reads = {}) {
        size_t at = 0;
        for (size_t i = 0; i < reads.size() && at < message.size(); ++i) {
            const byte_string part = message.substr(at, reads[i]);
            at += part.size();
            if (i == 0) {
                received(part);
            } else {
                driver.deliver_nothing();
                driver.deliver(part);
            }
        }
        if (at < message.size()) {
            if (at == 0) {
                received(message);
            } else {
                driver.deliver_nothing();
                driver.deliver(message.substr(at));
            }
        }
        return rfb::handle_framebuffer_update(session());
    }

    // The screen after each message in turn, on a display set up afresh.
    screen_picture draw(const display& shown, const std::vector<byte_string>& messages) {
        start_display(shown);
        for (const byte_string& message : messages) {
            EXPECT_TRUE(handle(message)) << shown.name;
            EXPECT_EQ(left_in_buffer(), "") << shown.name;
        }
        return screen();
    }

    // Says where two screens first differ, and how many pixels or cells do.
    void expect_same_screen(const screen_picture& actual, const screen_picture& expected) const {
        if (actual == expected) return;
        const auto report = [](const auto& got, const auto& wanted, int width, const char* unit) {
            size_t first = got.size(), count = 0;
            for (size_t i = 0; i < std::min(got.size(), wanted.size()); ++i) {
                if (got[i] == wanted[i]) continue;
                if (first == got.size()) first = i;
                ++count;
            }
            ADD_FAILURE() << count << " " << unit << " differ from the Raw picture, the first at column "
                          << first % static_cast<size_t>(width) << ", row " << first / static_cast<size_t>(width);
        };
        if (!expected.cells.empty()) {
            report(actual.cells, expected.cells, 80, "cells");
        } else {
            report(actual.pixels, expected.pixels, session().screen_width, "pixels");
        }
    }

    // The encoded updates leave every display as the Raw ones do.
    void expect_same_picture(const std::vector<byte_string>& encoded, const std::vector<byte_string>& raw) {
        for (const display& shown : every_display) {
            SCOPED_TRACE(shown.name);
            const screen_picture expected = draw(shown, raw);
            expect_same_screen(draw(shown, encoded), expected);
        }
    }
    void expect_same_picture(const byte_string& encoded, const byte_string& raw) {
        expect_same_picture(std::vector<byte_string>{encoded}, std::vector<byte_string>{raw});
    }

    // The same, in the 320x200 colour-map display, with the message cut after every byte and also
    // one byte a read: each way of reading must come out as the single read does.
    void expect_same_in_every_split(const byte_string& encoded, const byte_string& raw) {
        const screen_picture expected = draw(colour_map_320x200, {raw});
        std::vector<std::vector<size_t>> cuts{std::vector<size_t>(encoded.size(), 1)};
        for (size_t cut = 1; cut < encoded.size(); ++cut) cuts.push_back({cut});
        for (const std::vector<size_t>& reads : cuts) {
            SCOPED_TRACE(reads.size() > 1 ? "one byte a read" : "cut after byte " + std::to_string(reads[0]));
            start_display(colour_map_320x200);
            EXPECT_TRUE(handle(encoded, reads));
            EXPECT_EQ(left_in_buffer(), "");
            expect_same_screen(screen(), expected);
            if (::testing::Test::HasFailure()) return;  // one failing cut tells enough
        }
    }
};

}  // namespace encoded_updates
