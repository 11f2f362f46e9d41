// 8-bit true colour (BGR233): what each pixel shows in every display mode, the palette of the
// 256-colour mode, colour maps left alone, and the request the settings stage sends.

#include "rfb/true_colour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/settings.h"
#include "rfb/colour_map.h"
#include "rfb/framebuffer_update.h"
#include "server_messages.h"

namespace {

using namespace test_messages;
using namespace std::string_literals;

// Checks 8-bit true colour from pixel byte to screen. The conversion functions are tested first on
// their own, then through whole updates drawn in the 16-colour and text modes, and last through
// the settings stage, which must both request the format and load the 256-colour palette. The
// session tests set the true-colour flag by hand, while the settings test expects the stage to set
// it.
TEST(TrueColour, PixelsAreScaledAndMatchedToTheNearestStandardColour) {
    struct Case {
        int pixel;
        rfb::rgb8 colour;
        int nearest;  // of the 16 standard colours
    };
    const Case cases[] = {
        {0x00, {0, 0, 0}, 0},          // black
        {0xFF, {255, 255, 255}, 15},   // white
        {0x07, {255, 0, 0}, 4},        // full red: red (170,0,0) is nearer than light red
        {0x38, {0, 255, 0}, 2},        // full green
        {0xC0, {0, 0, 255}, 1},        // full blue
        {0x3F, {255, 255, 0}, 14},     // yellow
        {0x5B, {109, 109, 85}, 8},     // a dark grey: dark grey, not a colour
        {0xA4, {146, 146, 170}, 7},    // a light grey
        {0x05, {182, 0, 0}, 4},        // a red
    };
    for (const Case& c : cases) {
        const auto pixel = static_cast<uint8_t>(c.pixel);
        EXPECT_EQ(rfb::bgr233_colour(pixel), c.colour) << "pixel " << c.pixel;
        EXPECT_EQ(rfb::bgr233_standard_colours()[pixel], c.nearest) << "pixel " << c.pixel;
    }
    const dac_colour white = rfb::bgr233_dac_colour(0xFF);
    EXPECT_EQ(white.red + white.green + white.blue, 3 * 63);
    EXPECT_EQ(rfb::bgr233_dac_colour(0x92).red, 18) << "2 of 7 is 18 of 63";
}

class TrueColourSession : public SessionFixture {
protected:
    // Sets the flag directly, so the drawing tests do not depend on the settings stage.
    void enter(rfb::display_mode mode) {
        use_mode(mode);
        session().true_colour = true;
    }
};

TEST_F(TrueColourSession, The16ColourAndTextModesShowTheNearestColour) {
    enter(rfb::display_mode::vga16);
    received(update(0, 0, 4, 1, bytes({0x07, 0x38, 0x3F, 0x5B})));
    rfb::handle_framebuffer_update(session());
    EXPECT_EQ((std::vector<int>{machine.vga().pixel(0, 0), machine.vga().pixel(1, 0),
                                machine.vga().pixel(2, 0), machine.vga().pixel(3, 0)}),
              (std::vector<int>{4, 2, 14, 8}));

    start_afresh();
    enter(rfb::display_mode::text);
    received(update(0, 0, 3, 1, bytes({0x07, 0xC0, 0xFF})));
    rfb::handle_framebuffer_update(session());
    // Text cells count from 1 where VGA pixels count from 0, so the update's first pixel is cell
    // (1, 1). The mask keeps the attribute's low four bits, the foreground colour.
    EXPECT_EQ(machine.text().cell(1, 1).attribute & 0x0F, 4);
    EXPECT_EQ(machine.text().cell(1, 2).attribute & 0x0F, 1);
    EXPECT_EQ(machine.text().cell(1, 3).attribute & 0x0F, 15);
}

TEST_F(TrueColourSession, AColourMapChangesNothing) {
    enter(rfb::display_mode::vga256);
    const pc::Palette before = machine.vga().palette();
    // Full red and full green for entries 0 and 1 would show in the palette if the map were
    // applied. The bell behind it shows where reading stopped.
    received(colour_map(0, {{0xFFFF, 0, 0}, {0, 0xFFFF, 0}}) + bell);
    rfb::handle_colour_map_entries(session());
    EXPECT_EQ(machine.vga().palette(), before);
    EXPECT_EQ(left_in_buffer(), bell) << "the map is consumed whole";
}

class TrueColourSettings : public test_support::ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        transport::drv_info(0);
        session().handle = 1;
    }
};

TEST_F(TrueColourSettings, TheRequestIsBgr233AndThe256ColourPaletteHoldsItsColours) {
    push_character('1');
    program().ask_true_colour = true;  // as run_program sets it from --true-colour
    ASSERT_EQ(run_to_end([&] { choose_settings(client::options{}); }), std::nullopt);
    // Stops here when nothing was written, since the next line reads the first message.
    ASSERT_FALSE(writes().empty());
    // SetPixelFormat: 8 bits per pixel, depth 8, true colour on, maxima 7, 7 and 3, shifts 0, 3
    // and 6. The s suffix keeps the zero bytes, at which a plain C string would end.
    EXPECT_EQ(writes()[0], "\x00\x00\x00\x00\x08\x08\x00\x01\x00\x07\x00\x07\x00\x03\x00\x03\x06\x00\x00\x00"s);
    EXPECT_TRUE(session().true_colour);
    for (int pixel = 0; pixel < 256; ++pixel) {
        const dac_colour expected = rfb::bgr233_dac_colour(static_cast<uint8_t>(pixel));
        const pc::Rgb6 entry = machine.vga().palette()[static_cast<size_t>(pixel)];
        // Compared as int so that a mismatch prints numbers; the assertion ends the test at the
        // first wrong entry.
        ASSERT_EQ((std::vector<int>{entry.red, entry.green, entry.blue}),
                  (std::vector<int>{expected.red, expected.green, expected.blue}))
            << "palette entry " << pixel;
    }
}

}  // namespace
