// Console fonts: the PSF formats, the CP437 faces built from them, and finding them.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/picture/console_fonts.h"
#include "pc/picture/glyph_face.h"
#include "pc/picture/psf_font.h"

namespace {

using namespace pc::picture;
using Rows = std::vector<uint8_t>;

// Checks the path from the bytes of a PSF font to the 8x16 and 8x8 faces. psf1 and psf2 build
// fonts in memory whose rows are derived from the glyph's number, so the rows of a result tell
// which glyph was picked. Those bytes go straight to parse_psf and face_by_unicode, or the
// ConsoleFontFiles fixture writes them to disk for the loading functions to find.
// SystemConsoleFonts instead needs the real fonts installed on the machine that runs it.
Rows rows_of(std::span<const uint8_t> glyph) { return Rows(glyph.begin(), glyph.end()); }

// A PSF1 font of 256 glyphs `height` rows tall; glyph g has every row g. With a Unicode table
// mapping glyph g to the code points in `table[g]` (none for glyphs not listed).
std::vector<uint8_t> psf1(int height, const std::vector<std::vector<char16_t>>* table) {
    // After the two magic bytes come the mode, where 0x02 announces a Unicode table, and the
    // height, which is also the bytes per glyph since rows are 8 pixels wide.
    std::vector<uint8_t> bytes = {0x36, 0x04, uint8_t(table ? 0x02 : 0x00), uint8_t(height)};
    for (int g = 0; g < 256; ++g) bytes.insert(bytes.end(), size_t(height), uint8_t(g));
    if (table) {
        // The table goes by position, so all 256 glyphs need an entry: one that is not listed
        // still gets its 0xFFFF end mark, or later entries would belong to the wrong glyphs.
        for (size_t g = 0; g < 256; ++g) {
            if (g < table->size()) {
                for (char16_t u : (*table)[g]) {
                    bytes.push_back(uint8_t(u & 0xFF));
                    bytes.push_back(uint8_t(u >> 8));
                }
            }
            bytes.push_back(0xFF);
            bytes.push_back(0xFF);
        }
    }
    return bytes;
}

// A PSF2 font of 8x4 glyphs: glyph g has every row 0x10 + g; its Unicode table is `table`
// (UTF-8 entries, 0xFE sequences and 0xFF separators as written).
std::vector<uint8_t> psf2(uint32_t count, uint32_t width, const std::string& table) {
    const uint32_t height = 4;
    // The height stands in for the bytes per glyph as well, which holds only up to a width of 8. A
    // width of 9 takes two bytes a row, so psf2(2, 9, "") makes a header that contradicts itself.
    const uint32_t header[8] = {0x864AB572, 0, 32, table.empty() ? 0u : 1u, count, height, height, width};
    std::vector<uint8_t> bytes;
    for (uint32_t word : header) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(word >> shift));
    }
    for (uint32_t g = 0; g < count; ++g) bytes.insert(bytes.end(), height, uint8_t(0x10 + g));
    bytes.insert(bytes.end(), table.begin(), table.end());
    return bytes;
}

// The table literal is broken before the e because a hex escape takes in every hex digit that
// follows, and e is one.
TEST(ConsoleFonts, Psf2GlyphsAndUnicodeTable) {
    // Glyph 0 shows A and Greek Alpha, glyph 1 the smiling face with a combining sequence that is
    // not a code point of its own, glyph 2 nothing.
    const std::string table = "A\xCE\x91\xFF" "\xE2\x98\xBA\xFE" "e\xCC\x81\xFF" "\xFF";
    const PsfFont font = parse_psf(psf2(3, 8, table));
    EXPECT_EQ(font.height, 4);
    EXPECT_EQ(font.glyph_count, 3);
    EXPECT_EQ(rows_of(font.glyph(2)), (Rows{0x12, 0x12, 0x12, 0x12}));
    EXPECT_EQ(font.glyph_of.at(U'A'), 0);
    EXPECT_EQ(font.glyph_of.at(U'Α'), 0);
    EXPECT_EQ(font.glyph_of.at(U'☺'), 1);
    EXPECT_FALSE(font.glyph_of.contains(U'e')) << "part of a sequence";
    // The three are A, Alpha and the smiling face; neither the e nor the accent of the sequence is
    // counted.
    EXPECT_EQ(font.glyph_of.size(), 3u);
}

TEST(ConsoleFonts, BrokenFontsAreRefusedWithAReason) {
    const std::vector<std::vector<char16_t>> table = {{u'A'}};
    std::vector<uint8_t> cut_table = psf1(8, &table);
    // Unlisted glyphs have only their two-byte end mark, so losing three bytes removes the mark of
    // glyph 255 and half that of glyph 254.
    cut_table.resize(cut_table.size() - 3);
    std::vector<uint8_t> cut_glyphs = psf1(8, nullptr);
    cut_glyphs.resize(4 + 255 * 8);
    const std::vector<uint8_t> zero_height = {0x36, 0x04, 0x00, 0x00};
    std::vector<uint8_t> psf2_cut = psf2(4, 8, "");
    psf2_cut.pop_back();
    const std::vector<std::vector<uint8_t>> broken = {
        {}, {'h', 'e', 'l', 'l', 'o'}, cut_table, cut_glyphs, zero_height, psf2(2, 9, ""), psf2_cut,
        psf2(2, 8, "A\xFF"),  // table shorter than the glyph count
    };
    for (size_t i = 0; i < broken.size(); ++i) {
        try {
            parse_psf(broken[i]);
            ADD_FAILURE() << "font " << i << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("PSF"), std::string::npos) << error.what();
        }
    }
}

TEST(ConsoleFonts, UnicodeFaceFallsBackForMissingGlyphs) {
    // The font has only A (at glyph 0x41), the smiling face (at glyph 7) and the light shade (at
    // glyph 9): everything else must come from elsewhere.
    std::vector<std::vector<char16_t>> table(10);
    table[7] = {u'☺'};
    table[9] = {u'░'};
    table.resize(0x42);
    table[0x41] = {u'A'};
    const PsfFont font = parse_psf(psf1(8, &table));
    GlyphFace tall(16);
    // Rows come in equal pairs, 0 and 1 holding 0x01 up to 14 and 15 holding 0x80, so halving the
    // height must give each bit once.
    for (int line = 0; line < 16; ++line) tall.glyph(16)[size_t(line)] = uint8_t(1 << (line / 2));
    const GlyphFace face = face_by_unicode(font, &tall);

    EXPECT_EQ(rows_of(face.glyph('A')), Rows(8, 0x41));
    // Rows of 7 rather than 1 show that the glyph was looked up by code point, not by its position
    // in the font.
    EXPECT_EQ(rows_of(face.glyph(1)), Rows(8, 7)) << "1 is the smiling face";
    EXPECT_EQ(rows_of(face.glyph(176)), Rows(8, 9)) << "the font's own shade beats a drawn one";
    // The tall face is blank here too, so these solid rows can only have been drawn. The same goes
    // for the half blocks and the shade below.
    EXPECT_EQ(rows_of(face.glyph(219)), Rows(8, 0xFF)) << "a missing block is drawn";
    EXPECT_EQ(rows_of(face.glyph(223)), (Rows{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(rows_of(face.glyph(221)), Rows(8, 0xF0));
    EXPECT_EQ(rows_of(face.glyph(177)), (Rows{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}));
    EXPECT_EQ(rows_of(face.glyph(16)), (Rows{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}))
        << "a missing glyph is the tall face's, scaled";
    EXPECT_EQ(rows_of(face.glyph('B')), Rows(8, 0)) << "blank in both faces";
    EXPECT_EQ(rows_of(face.glyph(0)), Rows(8, 0));
}

TEST(ConsoleFonts, ShrinkingAGlyphKeepsThinLines) {
    // One line on row 3 of 16 and one on row 12 must both survive at 8 rows.
    Rows tall(16, 0);
    // Row r lands on r / 2, so 3 goes to 1 and 12 to 6. Taking just the even rows would lose the
    // first line, just the odd rows the second.
    tall[3] = 0x3C;
    tall[12] = 0x81;
    // The filler shows that scale_glyph overwrites every row, blank ones included.
    Rows short_(8, 0xEE);
    scale_glyph(tall, short_);
    EXPECT_EQ(short_, (Rows{0, 0x3C, 0, 0, 0, 0, 0x81, 0}));
}

TEST(ConsoleFonts, SystemConsoleFonts) {
    const ConsoleFonts fonts = load_console_fonts();
    EXPECT_EQ(rows_of(fonts.face_8x16.glyph('A')),
              (Rows{0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0}));
    EXPECT_EQ(rows_of(fonts.face_8x8.glyph('A')), (Rows{0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0}));
    EXPECT_EQ(rows_of(fonts.face_8x16.glyph(219)), Rows(16, 0xFF));
    EXPECT_EQ(rows_of(fonts.face_8x8.glyph(219)), Rows(8, 0xFF));
    // The 8x8 font lacks the arrows 16 and 17: they come from the 8x16 face.
    for (const uint8_t arrow : {uint8_t{16}, uint8_t{17}}) {
        Rows expected(8);
        scale_glyph(fonts.face_8x16.glyph(arrow), expected);
        EXPECT_EQ(rows_of(fonts.face_8x8.glyph(arrow)), expected) << int(arrow);
        // Without this check, two blank glyphs would pass as equal.
        EXPECT_NE(expected, Rows(8, 0));
    }
    EXPECT_EQ(rows_of(fonts.face_8x8.glyph(1)), (Rows{0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}))
        << "the smiling face, found through the Unicode table";
}

// Gives each test its own directory, removed with everything in it afterwards.
class ConsoleFontFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tavrel_fonts_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test loads it.
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           std::streamsize(bytes.size()));
    }
    void write_gz(const std::string& name, const std::vector<uint8_t>& bytes) {
        gzFile file = gzopen((dir_ / name).c_str(), "wb");
        gzwrite(file, bytes.data(), unsigned(bytes.size()));
        gzclose(file);
    }
    std::filesystem::path dir_;
};

TEST_F(ConsoleFontFiles, MissingFontsNameTheirPackage) {
    const std::vector<std::filesystem::path> nowhere = {dir_};
    try {
        load_console_fonts(nowhere);
        FAIL() << "no fonts, yet loaded";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("default8x16.psf.gz"), std::string::npos) << message;
        EXPECT_NE(message.find("console-data"), std::string::npos) << message;
        EXPECT_NE(message.find(dir_.string()), std::string::npos) << message;
    }
    write_gz("default8x16.psf.gz", psf1(16, nullptr));
    try {
        load_console_fonts(nowhere);
        FAIL() << "no 8x8 font, yet loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("console-setup-linux"), std::string::npos) << error.what();
    }
}

TEST_F(ConsoleFontFiles, LoadsPlainAndCompressedFilesFromTheFirstDirectoryThatHasThem) {
    const std::vector<std::vector<char16_t>> table = {{u'A'}};
    std::filesystem::create_directories(dir_ / "second");
    write_gz("second/default8x16.psf.gz", psf1(16, nullptr));
    write("Uni2-VGA8.psf.gz", psf1(8, &table));  // not compressed, despite its name
    // The first directory does not exist and must be passed over. The 8x8 font is in the second
    // and the 8x16 font only in the third, so each font is searched for separately.
    const std::vector<std::filesystem::path> dirs = {dir_ / "missing", dir_, dir_ / "second"};
    const ConsoleFonts fonts = load_console_fonts(dirs);
    EXPECT_EQ(rows_of(fonts.face_8x16.glyph(200)), Rows(16, 200));
    // Zero rows are the 8x8 font's glyph 0, reached through its table; the 8x16 face would have
    // given rows of 65.
    EXPECT_EQ(rows_of(fonts.face_8x8.glyph('A')), Rows(8, 0)) << "glyph 0 shows A";
    EXPECT_EQ(rows_of(fonts.face_8x8.glyph('B')), Rows(8, 'B')) << "from the 8x16 face";
}

TEST_F(ConsoleFontFiles, DamagedAndHugeFilesAreRefused) {
    std::vector<uint8_t> compressed_then_cut;
    write_gz("whole.gz", psf1(16, nullptr));
    {
        std::ifstream in(dir_ / "whole.gz", std::ios::binary);
        compressed_then_cut.assign(std::istreambuf_iterator<char>(in), {});
    }
    compressed_then_cut.resize(compressed_then_cut.size() / 2);
    write("cut.gz", compressed_then_cut);
    EXPECT_THROW(load_psf(dir_ / "cut.gz"), std::runtime_error);
    // One byte over the limit. Calling read_font_file directly shows that the size is refused on
    // reading, not by the parser.
    write("huge.psf", std::vector<uint8_t>(max_font_file_bytes + 1, 0x36));
    EXPECT_THROW(read_font_file(dir_ / "huge.psf"), std::runtime_error);
    EXPECT_THROW(read_font_file(dir_ / "absent.psf"), std::runtime_error);
}

}  // namespace

