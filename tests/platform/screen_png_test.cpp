// The screen saved as a PNG file and read back with libpng: every pixel of each mode as the VGA
// shows it (the graphics modes through the current palette, text cells through the console fonts),
// and the files that cannot be written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "pc/picture/console_fonts.h"
#include "platform/machine_binding.h"
#include "platform/platform.h"
#include "support/png_picture.h"

namespace {

using test_support::hex_colour;
using test_support::PngPicture;

// The 16 standard colours in 8 bits (6-bit 0, 21, 42, 63 are 0, 85, 170, 255).
constexpr std::uint32_t standard[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

std::uint32_t eight_bit(const pc::Rgb6& dac) {
    const auto scale = [](std::uint8_t six) { return static_cast<std::uint32_t>(std::lround(six * 255.0 / 63.0)); };
    return scale(dac.red) << 16 | scale(dac.green) << 8 | scale(dac.blue);
}

class ScreenPng : public ::testing::Test {
protected:
    void SetUp() override {
        platform::bind_machine(&machine);
        directory_ = std::filesystem::temp_directory_path() /
                     ("tavrel_png_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override {
        platform::bind_machine(nullptr);
        std::filesystem::remove_all(directory_);
    }

    // Writes the screen and reads the file back; fails the test when either does not work.
    PngPicture snapshot() {
        const std::string path = (directory_ / "screen.png").string();
        std::string error;
        EXPECT_TRUE(platform::write_screen_png(path, error)) << error;
        std::optional<PngPicture> picture = test_support::read_png(path, error);
        EXPECT_TRUE(picture) << error;
        if (!picture) return {};
        EXPECT_TRUE(picture->eight_bit_rgb);
        return *picture;
    }

    // The first pixels that differ from `expected(x, y)`, or empty.
    template <typename Expected>
    static std::string differences(const PngPicture& picture, Expected expected) {
        std::ostringstream out;
        int shown = 0;
        for (int y = 0; y < picture.height && shown < 5; ++y) {
            for (int x = 0; x < picture.width && shown < 5; ++x) {
                const std::uint32_t want = expected(x, y);
                if (picture.at(x, y) == want) continue;
                out << "\n  (" << x << ", " << y << ") is " << hex_colour(picture.at(x, y)) << ", want "
                    << hex_colour(want);
                ++shown;
            }
        }
        return out.str();
    }

    pc::Machine machine;
    std::filesystem::path directory_;
};

// Mode 13h through a palette changed from the default, where a DAC value's scaling to 8 bits
// shows: 1 is 4, 32 is 130, 62 is 251.
TEST_F(ScreenPng, Mode13hThroughTheCurrentPalette) {
    platform::set_screen_mode(platform::screen_mode_320x200x256);
    for (int i = 0; i < 256; i += 3) platform::set_palette(i, i % 64, (i * 5 + 32) % 64, 63 - i % 64);
    platform::set_palette(3, 1, 32, 62);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) platform::plot(x, y, (x * 7 + y * 3) % 256);
    }
    const PngPicture picture = snapshot();
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 200);
    const pc::Palette& palette = machine.vga().palette();
    EXPECT_EQ(differences(picture, [&](int x, int y) { return eight_bit(palette[(x * 7 + y * 3) % 256]); }), "");
    EXPECT_EQ(eight_bit(palette[3]), 0x0482FBu) << "the changed entry the picture was checked with";
}

TEST_F(ScreenPng, Mode12hInTheSixteenColours) {
    platform::set_screen_mode(platform::screen_mode_640x480x16);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) platform::plot(x, y, (x / 3 + y) % 16);
    }
    const PngPicture picture = snapshot();
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    EXPECT_EQ(differences(picture, [](int x, int y) { return standard[(x / 3 + y) % 16]; }), "");
}

// Text at 640x400 whatever the rows: blocks fill their cells in the foreground colour, and a
// letter is its glyph of the face for that many rows (8x8 for 50, 8x16 for 25), foreground on
// background; the cursor, when shown, is drawn.
TEST_F(ScreenPng, TextCellsThroughTheConsoleFonts) {
    const pc::picture::ConsoleFonts fonts = pc::picture::load_console_fonts();
    for (const int rows : {50, 25}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        platform::set_text_size(80, rows);
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= 80; ++column) {
                platform::locate(row, column);
                platform::set_colour((row + column) % 16, 0);
                platform::print_text(std::string(1, static_cast<char>(219)));
            }
        }
        platform::locate(3, 5);
        platform::set_colour(14, 1);  // yellow on blue
        platform::print_text("A");
        platform::locate(1, 1, 0);

        const pc::picture::GlyphFace& face = rows == 50 ? fonts.face_8x8 : fonts.face_8x16;
        const int cell_height = face.height();
        const PngPicture picture = snapshot();
        ASSERT_EQ(picture.width, 640);
        ASSERT_EQ(picture.height, 400);
        EXPECT_EQ(differences(picture,
                              [&](int x, int y) {
                                  const int column = x / 8 + 1, row = y / cell_height + 1;
                                  if (row != 3 || column != 5) return standard[(row + column) % 16];
                                  const bool on = face.glyph('A')[static_cast<size_t>(y % cell_height)] & (0x80 >> (x % 8));
                                  return on ? standard[14] : standard[1];
                              }),
                  "");

        // The cursor under the letter: two scan lines near the cell's bottom, in its foreground.
        platform::locate(3, 5, 1);
        const PngPicture with_cursor = snapshot();
        const int underline = rows == 50 ? 6 : 13;
        EXPECT_EQ(with_cursor.at(4 * 8, 2 * cell_height + underline), standard[14]);
        EXPECT_EQ(with_cursor.at(4 * 8 + 7, 2 * cell_height + underline + 1), standard[14]);
    }
}

// The reason is the system's; nothing is left behind.
TEST_F(ScreenPng, AFileThatCannotBeWrittenSaysWhy) {
    platform::set_screen_mode(platform::screen_mode_320x200x256);
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    for (const Case& c : {Case{directory_ / "missing" / "screen.png", "No such file or directory"},
                          Case{directory_, "Is a directory"}}) {
        std::string error;
        EXPECT_FALSE(platform::write_screen_png(c.path.string(), error)) << c.path;
        EXPECT_EQ(error, c.reason) << c.path;
    }
    EXPECT_TRUE(std::filesystem::is_empty(directory_));
}

}  // namespace
