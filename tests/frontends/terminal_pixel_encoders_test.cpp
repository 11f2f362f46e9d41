// The pictures in real pixels: where a graphics mode goes on a terminal of a given pixel size, the
// sixel stream decoded back into pixels (whole, then only what changed, a palette change, too few
// registers), and kitty's chunks decoded back into the picture.

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "frontends/sixel_canvas.h"
#include "pc/frontends/terminal/kitty_encoder.h"
#include "pc/frontends/terminal/pixel_picture.h"
#include "pc/frontends/terminal/sixel_encoder.h"

namespace pc {
namespace {

TEST(PixelPicture, KeepsFourToThreeByTheLargestWholeFactorThatFitsAboveTheLastRow) {
    // Each case gives the source mode's size, the cell size in pixels, the terminal's size in
    // cells and, last, the picture size expected of plan_pixels().
    struct Case {
        int source_width, source_height, cell_width, cell_height, columns, rows;
        int width, height;
    };
    // A factor multiplies the source width, and the height follows as three quarters of that, so
    // 320x200 at factor 1 is drawn 320x240. Take 640x480 on 80x25 cells of 8x16: the width of 640
    // would fit, but the height left is 24*16-6 = 378, less than 480. No whole factor fits, so the
    // height decides and the width becomes 378*4/3 = 504.
    const Case cases[] = {
        {320, 200, 6, 13, 100, 40, 320, 240},    // xterm's 6x13 font: factor 1, 240 < 39*13-6
        {320, 200, 10, 20, 100, 60, 960, 720},   // factor 3: 4 would need 1280 pixels across
        {640, 480, 8, 16, 200, 70, 1280, 960},   // factor 2
        {640, 480, 8, 16, 80, 25, 504, 378},     // too small for factor 1: the largest 4:3 that fits
        {320, 200, 10, 20, 64, 13, 312, 234},    // 12 rows less a band high: the height limits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_width << "x" << c.source_height << " on " << c.columns << "x"
                                        << c.rows << " cells of " << c.cell_width << "x" << c.cell_height);
        TerminalAnswers answers;
        answers.cell_width = c.cell_width;
        answers.cell_height = c.cell_height;
        // The two zeros stand for a kernel that reports no pixel size, so the cell size must come
        // from the answers. The final true asks for sixel geometry, which is what the six-pixel
        // margin in the next check depends on.
        const PixelGeometry geometry = pixel_geometry(answers, {c.columns, c.rows}, 0, 0, true);
        EXPECT_LE(geometry.height + 6, (c.rows - 1) * c.cell_height);
        const PixelLayout layout = plan_pixels(c.source_width, c.source_height, geometry);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
        EXPECT_LE(layout.width, c.columns * c.cell_width);
        EXPECT_LE(layout.height, geometry.height);
        // Text rows are rounded up, so a partly covered row counts as taken: 240 pixels on
        // 13-pixel cells give (240+12)/13 = 19 rows, though the last is not filled.
        EXPECT_EQ(layout.rows, (layout.height + c.cell_height - 1) / c.cell_height);
    }
}

// The sources are added from weakest to strongest on one object, so each check shows the newer
// source overriding those still present. The steps can't be reordered without changing the
// expected numbers.
TEST(PixelPicture, CellSizeComesFromTheAnswersThenTheTextAreaThenTheKernel) {
    TerminalAnswers answers;
    EXPECT_EQ(pixel_geometry(answers, {80, 24}, 0, 0, false).cell_width, 10) << "nothing known";
    // 640x384 pixels over 80x24 cells makes a cell of 8x16.
    EXPECT_EQ(pixel_geometry(answers, {80, 24}, 640, 384, false).cell_height, 16) << "the kernel's";
    answers.text_area_width = 800;
    answers.text_area_height = 480;
    // The kernel still claims 640x384 here, but the reported text area of 800x480 wins: 480/24 =
    // 20.
    EXPECT_EQ(pixel_geometry(answers, {80, 24}, 640, 384, false).cell_height, 20) << "the text area";
    answers.cell_width = 7;
    answers.cell_height = 15;
    EXPECT_EQ(pixel_geometry(answers, {80, 24}, 640, 384, false).cell_width, 7) << "the cell size";
    answers.sixel_max_width = 300;
    // 80 columns of 7 pixels would be 560 wide. The sixel limit of 300 cuts that, and the same
    // answers without sixel keep the full 560.
    EXPECT_EQ(pixel_geometry(answers, {80, 24}, 0, 0, true).width, 300) << "the largest sixel";
    EXPECT_EQ(pixel_geometry(answers, {80, 24}, 0, 0, false).width, 560) << "no sixel, no limit";

    // What no terminal has stays bounded, whoever claims it.
    TerminalAnswers absurd;
    absurd.cell_width = 1000000;
    absurd.cell_height = 1000000;
    const PixelGeometry bounded = pixel_geometry(absurd, {1000, 1000}, 0, 0, false);
    EXPECT_EQ(bounded.cell_width, 256);
    EXPECT_EQ(bounded.width, 4096);
    EXPECT_EQ(bounded.height, 3072);
    // With a cell of even one pixel, 60000 columns far exceed the cap, so the bound has to apply
    // to the total size and not just to the cell.
    EXPECT_EQ(pixel_geometry({}, {60000, 60000}, 65535, 65535, true).width, 4096) << "the kernel's claim";
}

TEST(PixelPicture, APixelReportLandsOnThePixelItPoints) {
    PixelLayout layout;
    layout.source_width = 320;
    layout.source_height = 200;
    layout.width = 960;
    layout.height = 720;
    // The result is a fraction of the drawn picture, which the caller scales to source pixels:
    // 300/960*320 = 100 across and 360/720*200 = 100 down.
    const PointerFraction at = pixel_pointer_fraction(layout, 300, 360);
    EXPECT_EQ(static_cast<int>(at.x * 320), 100);
    EXPECT_EQ(static_cast<int>(at.y * 200), 100);
    const PointerFraction outside = pixel_pointer_fraction(layout, 5000, -3);
    // A report past the right edge must give a fraction below 1. Exactly 1 would scale to column
    // 320, one beyond the last valid column.
    EXPECT_EQ(static_cast<int>(outside.x * 320), 319);
    EXPECT_EQ(static_cast<int>(outside.y * 200), 0);
}

// Sixel colours are sent in percent, so arbitrary 8-bit values would come back rounded and exact
// comparison would fail. The three components count in base 6: index 200 gives 200%6 = 2, 33%6 = 3
// and 5, that is {102, 153, 255}. Colours repeat from index 216 on, so two different indices can
// look the same.
std::array<Rgb8, 256> test_palette() {
    std::array<Rgb8, 256> palette{};
    for (size_t i = 0; i < 256; ++i) {
        // Components that survive percent: multiples of 51 are whole percents.
        palette[i] = {static_cast<uint8_t>(i % 6 * 51), static_cast<uint8_t>(i / 6 % 6 * 51),
                      static_cast<uint8_t>(i / 36 % 6 * 51)};
    }
    return palette;
}

struct Picture {
    int width;  // by default not a multiple of anything the encoders care for
    int height;
    // Must stay declared after width and height: members are initialised in declaration order, and
    // the vector's size is computed from those two.
    std::vector<uint8_t> indices;
    explicit Picture(int w = 97, int h = 61) : width(w), height(h), indices(static_cast<size_t>(width * height)) {
        for (int y = 0; y < height; ++y) {
            // Pattern values stay below 100, which leaves index 200 free for a test to plant at
            // one known place.
            for (int x = 0; x < width; ++x) indices[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>((x / 3 + y * 7) % 100);
        }
    }
    uint8_t& at(int x, int y) { return indices[static_cast<size_t>(y * width + x)]; }
};

// Mismatches are counted so that a broken picture gives one failure with a total. Canvas rows
// below the picture are not looked at.
void expect_canvas_shows(const test::SixelCanvas& canvas, const Picture& picture, const std::array<Rgb8, 256>& palette) {
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (!(canvas.at(x, y) == palette[picture.indices[static_cast<size_t>(y * picture.width + x)]])) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(SixelEncoder, DrawsThePictureWholeThenOnlyTheRowsThatChanged) {
    constexpr int cell_height = 13;
    const auto palette = test_palette();
    Picture picture;
    SixelEncoder encoder(256);
    // Sixel data comes in bands of six rows, so 61 rows need eleven bands and reach row 66. The
    // twelve extra canvas rows leave room for that.
    test::SixelCanvas canvas(picture.width, picture.height + 12, cell_height);
    const std::string whole = encoder.encode(picture.indices, picture.width, picture.height, palette, cell_height);
    ASSERT_TRUE(canvas.apply(whole));
    expect_canvas_shows(canvas, picture, palette);
    EXPECT_FALSE(encoder.approximates());
    // The encoder remembers the picture it last sent, so an identical frame costs no bytes. The
    // later steps rely on this state and must run in this order.
    EXPECT_EQ(encoder.encode(picture.indices, picture.width, picture.height, palette, cell_height), "");

    // One pixel on row 40 (text row 3 starts at 39): one image from text row 3 (CSI 4;1H), the
    // band holding rows 39 to 44, nothing of the rows above.
    picture.at(50, 40) = 200;
    const std::string one = encoder.encode(picture.indices, picture.width, picture.height, palette, cell_height);
    EXPECT_TRUE(one.starts_with("\x1b[4;1H\x1bP")) << one.substr(0, 20);
    // A canvas that has seen nothing else shows which rows this image paints. The check reads
    // column 0 although the changed pixel is at column 50, so the band must start at the left
    // edge.
    test::SixelCanvas untouched(picture.width, picture.height + 12, cell_height);
    ASSERT_TRUE(untouched.apply(one));
    for (int y = 0; y < picture.height; ++y) {
        const bool painted = !(untouched.at(0, y) == test::SixelCanvas(1, 1, 1).at(0, 0));
        EXPECT_EQ(painted, y >= 39 && y < 45) << "row " << y;
    }
    const int before = canvas.images;
    ASSERT_TRUE(canvas.apply(one));
    EXPECT_EQ(canvas.images, before + 1);
    expect_canvas_shows(canvas, picture, palette);

    // Changes far apart are separate images; the encoder's canvas and ours stay the same.
    picture.at(0, 0) = 1;
    picture.at(96, 60) = 2;
    ASSERT_TRUE(canvas.apply(encoder.encode(picture.indices, picture.width, picture.height, palette, cell_height)));
    EXPECT_EQ(canvas.images, before + 3);
    expect_canvas_shows(canvas, picture, palette);

    // A new colour for an index re-sends exactly the rows that show it.
    auto recoloured = palette;
    recoloured[200] = {255, 255, 255};
    // The indices are the same as in the previous call, so the difference has to be found through
    // the palette.
    const std::string colour = encoder.encode(picture.indices, picture.width, picture.height, recoloured, cell_height);
    EXPECT_TRUE(colour.starts_with("\x1b[4;1H")) << "index 200 appears only at row 40";
    ASSERT_TRUE(canvas.apply(colour));
    expect_canvas_shows(canvas, picture, recoloured);

    // After invalidate() the picture goes whole again, onto a terminal that lost it.
    encoder.invalidate();
    // A new canvas is needed here: the old one already shows this picture and would pass even if
    // nothing were sent.
    test::SixelCanvas fresh(picture.width, picture.height + 12, cell_height);
    ASSERT_TRUE(fresh.apply(encoder.encode(picture.indices, picture.width, picture.height, recoloured, cell_height)));
    expect_canvas_shows(fresh, picture, recoloured);
}

TEST(SixelEncoder, FewerRegistersThanColoursGiveTheNearestOfAFixedSetAndSaySo) {
    const auto palette = test_palette();
    Picture picture;
    // The picture uses 100 different colours, so 16 registers can't hold them and the encoder must
    // approximate.
    SixelEncoder few(16);
    const std::string bytes = few.encode(picture.indices, picture.width, picture.height, palette, 10);
    EXPECT_TRUE(few.approximates());
    EXPECT_EQ(bytes.find("#16"), std::string::npos) << "no register beyond the 16";
    test::SixelCanvas canvas(picture.width, picture.height, 10);
    ASSERT_TRUE(canvas.apply(bytes));
    // Index 0 is black, and black is among the standard colours.
    EXPECT_EQ(canvas.at(0, 0), (Rgb8{0, 0, 0}));

    // A 16-colour picture fits 16 registers as it is.
    Picture sixteen;
    // Masking leaves indices 0 to 15, sixteen distinct colours, which exactly fill the registers
    // and must therefore come back unaltered.
    for (uint8_t& index : sixteen.indices) index &= 0x0F;
    SixelEncoder enough(16);
    test::SixelCanvas exact(sixteen.width, sixteen.height, 10);
    ASSERT_TRUE(exact.apply(enough.encode(sixteen.indices, sixteen.width, sixteen.height, palette, 10)));
    EXPECT_FALSE(enough.approximates());
    expect_canvas_shows(exact, sixteen, palette);
}

std::vector<uint8_t> inflate_all(const std::string& bytes, size_t size) {
    std::vector<uint8_t> out(size);
    // uncompress() reads this as the room available and overwrites it with the bytes produced.
    // Resizing to that value lets the caller's size check notice a strip that came out short.
    uLongf length = static_cast<uLongf>(size);
    EXPECT_EQ(uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size())), Z_OK);
    out.resize(length);
    return out;
}

// Six bits are shifted in per digit and a byte is taken out as soon as eight are waiting. For
// "YWI=" the digits 24, 22 and 8 give 18 bits: "a", then "b", with two bits left over and dropped.
// Padding is skipped without clearing leftover bits, so it may stand only at the end of the text.
std::string unbase64(const std::string& text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::find(digits, digits + 64, c);
        if (c == '=' || at == digits + 64) continue;
        bits = (bits << 6) | static_cast<uint32_t>(at - digits);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

struct KittyImage {
    int row = 0;  // the text row (from 1) the cursor was placed at
    std::string keys;  // of the first chunk
    std::string data;  // every chunk's payload
};

// The images in the encoder's bytes: a cursor placement, then chunks of which only the last has m=0.
std::vector<KittyImage> kitty_images(const std::string& bytes) {
    std::vector<KittyImage> images;
    size_t at = 0;
    // True between a chunk that promises more and the chunk that ends the image. It decides whose
    // keys are kept and catches a cursor move or the end of the bytes coming too early.
    bool open = false;
    while (at < bytes.size()) {
        if (bytes.compare(at, 2, "\x1b[") == 0) {
            const size_t end = bytes.find('H', at);
            EXPECT_FALSE(open) << "a cursor move inside an image";
            // stoi() stops at the semicolon, so "4;1" yields row 4.
            images.push_back({std::stoi(bytes.substr(at + 2, end - at - 2)), "", ""});
            at = end + 1;
            continue;
        }
        EXPECT_EQ(bytes.compare(at, 3, "\x1b_G"), 0) << at;
        // EXPECT_EQ does not stop the function, so this return does. It also covers a chunk that
        // comes before any cursor placement, when there is no image to add to.
        if (bytes.compare(at, 3, "\x1b_G") != 0 || images.empty()) return images;
        const size_t end = bytes.find("\x1b\\", at);
        const size_t semicolon = bytes.find(';', at);
        EXPECT_LT(semicolon, end);
        const std::string keys = bytes.substr(at + 3, semicolon - at - 3);
        if (!open) images.back().keys = keys;
        EXPECT_LE(end - semicolon - 1, KittyEncoder::max_chunk);
        // Payloads are joined before decoding, so it doesn't matter where the encoder cut the
        // base64 text.
        images.back().data += bytes.substr(semicolon + 1, end - semicolon - 1);
        // Relies on m being the last key of a chunk.
        open = !keys.ends_with("m=0");
        at = end + 2;
    }
    EXPECT_FALSE(open) << "the last image is not ended";
    return images;
}

TEST(KittyEncoder, SendsOneImagePerTextRowInChunksThatDecodeToThePictureThenOnlyTheRowsThatChanged) {
    // One, two and three input bytes cover the cases of two, one and no padding characters.
    EXPECT_EQ(base64(std::vector<uint8_t>{'a'}), "YQ==");
    EXPECT_EQ(base64(std::vector<uint8_t>{'a', 'b'}), "YWI=");
    EXPECT_EQ(base64(std::vector<uint8_t>{'a', 'b', 'c'}), "YWJj");

    constexpr int cell_height = 20;  // 61 rows: strips of 20, 20, 20 and 1
    const auto palette = test_palette();
    Picture picture(291, 61);
    // Noise, so that a compressed strip needs more than one chunk.
    uint32_t noise = 1;
    // The fixed seed gives the same noise on each run, and the unsigned multiplication wraps by
    // definition. Bits 16 to 23 are used because the low bits of such a generator repeat after
    // short periods.
    for (uint8_t& index : picture.indices) {
        noise = noise * 1103515245u + 12345u;
        index = static_cast<uint8_t>(noise >> 16);
    }
    KittyEncoder encoder;
    const std::string bytes = encoder.encode(picture.indices, picture.width, picture.height, palette, cell_height);
    const std::vector<KittyImage> images = kitty_images(bytes);
    ASSERT_EQ(images.size(), 4u);
    EXPECT_GT(bytes.size(), 3 * (KittyEncoder::max_chunk + 10)) << "chunked";
    for (size_t strip = 0; strip < images.size(); ++strip) {
        const int rows = strip < 3 ? 20 : 1;
        EXPECT_EQ(images[strip].row, static_cast<int>(strip) + 1);
        // The image number follows the strip, from 1, which is what later allows one strip to be
        // replaced alone. The last strip is a single row of 291*3 = 873 bytes before compression,
        // so its first chunk is also its last and says m=0.
        EXPECT_EQ(images[strip].keys, "a=T,f=24,o=z,q=2,C=1,i=" + std::to_string(strip + 1) +
                                          ",p=1,s=291,v=" + std::to_string(rows) + (strip < 3 ? ",m=1" : ",m=0"));
        const size_t pixels = static_cast<size_t>(291 * rows);
        const std::vector<uint8_t> rgb = inflate_all(unbase64(images[strip].data), pixels * 3);
        ASSERT_EQ(rgb.size(), pixels * 3);
        // Sampling one pixel in seven keeps the loop short. Since 7 and 291 share no factor, the
        // sampled columns shift from row to row, and a full strip has all its columns checked.
        for (size_t i = 0; i < pixels; i += 7) {
            // The offset uses 20 rows for the last strip too, because all strips before it are
            // full height.
            const Rgb8 colour = palette[picture.indices[strip * 20 * 291 + i]];
            EXPECT_EQ((Rgb8{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}), colour) << strip << " " << i;
        }
    }
    EXPECT_EQ(encoder.encode(picture.indices, picture.width, picture.height, palette, cell_height), "");

    // Flipping the lowest bit gives a different index, and neighbouring palette entries differ in
    // red, so the colour surely changes. Row 45 lies in the strip of rows 40 to 59, hence text row
    // 3 and image 3.
    picture.at(3, 45) ^= 1;
    const std::vector<KittyImage> changed =
        kitty_images(encoder.encode(picture.indices, picture.width, picture.height, palette, cell_height));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].row, 3);
    EXPECT_TRUE(changed[0].keys.starts_with("a=T,f=24,o=z,q=2,C=1,i=3,p=1,")) << "replaced in place";

    auto recoloured = palette;
    // {1, 2, 3} equals no colour in the test palette. The noise may hold this index in other
    // strips as well, so the check asks for some image and not for an exact number.
    recoloured[picture.at(0, 60)] = {1, 2, 3};
    EXPECT_FALSE(kitty_images(encoder.encode(picture.indices, picture.width, picture.height, recoloured, cell_height)).empty());
    encoder.invalidate();
    EXPECT_EQ(kitty_images(encoder.encode(picture.indices, picture.width, picture.height, recoloured, cell_height)).size(), 4u);
}

}  // namespace
}  // namespace pc
