/*
 * Feeds terminal input to the key parser and compares the keys, mouse reports and pastes that come
 * out. The parser keeps state between calls: an unfinished sequence, the mouse buttons held, an
 * open paste and whether a CR came just before. Input therefore has to give the same result
 * however it is cut into reads. Times are passed in as arguments, so the timeout tests run without
 * sleeping. What is still held is settled by a later feed, by flush_if_stale once it is old
 * enough, or by finish at the end of the input.
 */
#include "pc/frontends/key_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using pc::KeyCode;
using pc::KeyParser;
using pc::MouseReport;
using pc::TypedKey;
namespace mod = pc::modifier_key;
using namespace std::chrono_literals;

// A key that has a character, given by its code page 437 byte: e acute is 130, Enter is 13.
KeyCode ch(uint8_t c) { return KeyCode::of_character(c); }
// A key without a character. The modifier can change the code as well as being reported beside it:
// Up is 72 alone, 141 with Ctrl and 152 with Alt.
KeyCode ext(uint8_t scan) { return KeyCode::extended(scan); }
// A key with the modifiers its sequence carries.
TypedKey with(KeyCode code, pc::ModifierKeys modifiers) { return {code, modifiers}; }
TypedKey alt(KeyCode code) { return {code, mod::left_alt}; }
TypedKey ctrl(KeyCode code) { return {code, mod::left_ctrl}; }
TypedKey shift(KeyCode code) { return {code, mod::left_shift}; }

// An arbitrary start; only the distances from it matter.
const KeyParser::clock::time_point t0{};

// One row of the key table. The name also becomes part of the test's name, so two rows must still
// differ after everything but letters and digits is replaced by an underscore.
struct KeyCase {
    const char* name;
    // A std::string and not a C string, because one row contains a NUL that would otherwise end
    // it.
    std::string input;
    std::vector<TypedKey> keys;
};

// Every case is complete in itself: no ESC is left waiting for its timeout.
const std::vector<KeyCase> key_cases = {
    {"printable ASCII", "aZ~ 0", {ch('a'), ch('Z'), ch('~'), ch(' '), ch('0')}},
    {"CR is Enter", "\r", {ch(13)}},
    {"LF is Enter", "\n", {ch(13)}},
    {"CR LF is one Enter", "\r\nx", {ch(13), ch('x')}},
    {"CR CR is two", "\r\r", {ch(13), ch(13)}},
    {"LF CR is two", "\n\r", {ch(13), ch(13)}},
    {"CR LF LF is two", "\r\n\n", {ch(13), ch(13)}},
    {"DEL and BS are Backspace", "\x7f\x08", {ch(8), ch(8)}},
    {"Tab", "\t", {ch(9)}},
    {"control bytes as themselves", "\x01\x1a\x1c\x1e\x1f", {ch(1), ch(26), ch(28), ch(30), ch(31)}},
    {"Ctrl+] is Alt+F10", "\x1d", {ext(113)}},
    {"NUL is no key", std::string("a\0b", 3), {ch('a'), ch('b')}},

    {"UTF-8 e acute", "\xc3\xa9", {ch(130)}},
    {"UTF-8 full block", "\xe2\x96\x88", {ch(219)}},
    {"UTF-8 no-break space", "\xc2\xa0", {ch(255)}},
    {"character CP437 lacks is dropped", "a\xe2\x82\xac" "b", {ch('a'), ch('b')}},
    {"4-byte character dropped", "\xf0\x9f\x98\x80z", {ch('z')}},
    {"glyph of a control byte is not a control key", "\xe2\x86\x90\xe2\x99\xaa", {}},
    {"invalid bytes dropped", "\xff\x80" "a\xfe", {ch('a')}},
    {"broken character keeps the next key", "\xc3" "a\xe2\x96" "b", {ch('a'), ch('b')}},
    {"broken character keeps the next sequence", "\xe2\x1b[A", {ext(72)}},
    {"overlong form dropped", "\xc0\xaf\xe0\x80\xaf" "c", {ch('c')}},
    {"surrogate dropped", "\xed\xa0\x80x", {ch('x')}},

    {"Alt+letter", "\x1bx\x1bm", {alt(ext(45)), alt(ext(50))}},
    {"Alt+capital is Alt+Shift with the letter", "\x1bQ", {with(ext(16), mod::left_alt | mod::left_shift)}},
    {"Alt+digits", "\x1b" "1\x1b" "9\x1b" "0", {alt(ext(120)), alt(ext(128)), alt(ext(129))}},
    {"Alt+- and Alt+=", "\x1b-\x1b=", {alt(ext(130)), alt(ext(131))}},
    {"Alt+Tab", "\x1b\t", {alt(ext(165))}},
    {"Alt without a code gives the key with Alt", "\x1b.\x1b\r\x1b\xc3\xa9\x1b\x01",
     {alt(ch('.')), alt(ch(13)), alt(ch(130)), alt(ch(1))}},
    {"Alt+Enter then LF is one Enter", "\x1b\r\nx", {alt(ch(13)), ch('x')}},
    {"Alt+Ctrl+] is still Alt+F10", "\x1b\x1d", {alt(ext(113))}},
    {"ESC ESC is Escape then the next key", "\x1b\x1bx", {ch(27), alt(ext(45))}},
    {"ESC ESC before a sequence", "\x1b\x1b[A", {ch(27), ext(72)}},

    {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
    {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {ext(72), ext(80), ext(77), ext(75)}},
    {"Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {ext(71), ext(79), ext(71), ext(79)}},
    {"tilde keys", "\x1b[1~\x1b[7~\x1b[4~\x1b[8~\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {ext(71), ext(71), ext(79), ext(79), ext(82), ext(83), ext(73), ext(81)}},
    {"Ctrl arrows", "\x1b[1;5A\x1b[1;5B\x1b[1;5C\x1b[1;5D",
     {ctrl(ext(141)), ctrl(ext(145)), ctrl(ext(116)), ctrl(ext(115))}},
    {"Alt arrows", "\x1b[1;3A\x1b[1;3B\x1b[1;3C\x1b[1;3D",
     {alt(ext(152)), alt(ext(160)), alt(ext(157)), alt(ext(155))}},
    {"Ctrl and Alt editing keys", "\x1b[3;5~\x1b[2;5~\x1b[5;3~\x1b[6;3~\x1b[1;5H\x1b[1;3F",
     {ctrl(ext(147)), ctrl(ext(146)), alt(ext(153)), alt(ext(161)), ctrl(ext(119)), alt(ext(159))}},
    {"Shift arrow: the plain code, with Shift held", "\x1b[1;2A\x1b[1;2H", {shift(ext(72)), shift(ext(71))}},
    {"Alt wins over Ctrl and Shift, all held", "\x1b[1;7C\x1b[1;8C\x1b[1;4C",
     {with(ext(157), mod::left_alt | mod::left_ctrl), with(ext(157), mod::left_alt | mod::left_ctrl | mod::left_shift),
      with(ext(157), mod::left_alt | mod::left_shift)}},
    {"Ctrl wins over Shift", "\x1b[1;6D", {with(ext(115), mod::left_ctrl | mod::left_shift)}},
    {"Meta counts as Alt", "\x1b[1;9A", {alt(ext(152))}},

    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
    {"F1-F4 CSI tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {ext(59), ext(60), ext(61), ext(62)}},
    {"F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68), ext(133), ext(134)}},
    {"F1-F4 with modifiers", "\x1b[1;2P\x1b[1;5Q\x1b[1;3S\x1bO5P",
     {shift(ext(84)), ctrl(ext(95)), alt(ext(107)), ctrl(ext(94))}},
    {"Alt+F10", "\x1b[21;3~", {alt(ext(113))}},
    {"Shift Ctrl Alt F12", "\x1b[24;2~\x1b[24;5~\x1b[24;3~", {shift(ext(136)), ctrl(ext(138)), alt(ext(140))}},
    {"Shift Ctrl Alt F11", "\x1b[23;2~\x1b[23;5~\x1b[23;3~", {shift(ext(135)), ctrl(ext(137)), alt(ext(139))}},
    {"Shift+F10 Ctrl+F5", "\x1b[21;2~\x1b[15;5~", {shift(ext(93)), ctrl(ext(98))}},
    {"Ctrl+Shift F-key is Ctrl, Alt+Shift is Alt", "\x1b[15;6~\x1b[12;4~",
     {with(ext(98), mod::left_ctrl | mod::left_shift), with(ext(105), mod::left_alt | mod::left_shift)}},
    {"Linux console F1 F5", "\x1b[[A\x1b[[E", {ext(59), ext(63)}},
    {"Shift+Tab", "\x1b[Z", {shift(ext(15))}},
    {"keypad application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", {ch(13), ch('0'), ch('9'), ch('+')}},

    {"unknown tilde key then a key", "\x1b[99~x", {ch('x')}},
    {"terminal report then a key", "\x1b[?1;2cx", {ch('x')}},
    {"intermediate byte sequence then a key", "\x1b[2 qy", {ch('y')}},
    {"sub-parameters are no key", "\x1b[1:2Ax", {ch('x')}},
    {"too many parameters", "\x1b[1;2;3;4;5Ax", {ch('x')}},
    {"broken off by CR keeps the CR", "\x1b[12\ry", {ch(13), ch('y')}},
    {"broken off by ESC keeps the sequence", "\x1b[1;\x1b[B", {ext(80)}},
    {"a paste's end marker alone is no key", "\x1b[201~x", {ch('x')}},
    {"huge parameters do not wrap round", "\x1b[4294967299~\x1b[1;4294967301Ax", {ext(72), ch('x')}},
    {"ESC O then a control byte is Alt+O", "\x1bO\r", {alt(ext(24)), ch(13)}},
    {"overlong sequence skipped to its end",
     "\x1b[" + std::string(200, '1') + ";" + std::string(100, '2') + "~z", {ch('z')}},
};

// GoogleTest finds this through the argument's type and prints the name in place of the raw bytes
// of the input.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyTable : public testing::TestWithParam<KeyCase> {};

// Runs each row twice with a fresh parser, so that nothing held from the first pass can affect the
// second.
TEST_P(KeyTable, WholeAndByteByByte) {
    const KeyCase& c = GetParam();
    {
        KeyParser parser;
        const auto parsed = parser.feed(c.input, t0);
        EXPECT_EQ(parsed.keys, c.keys) << "fed at once";
        // Nothing may be left waiting, or the row would depend on a later flush to be complete.
        EXPECT_FALSE(parser.holding());
        EXPECT_TRUE(parsed.mouse.empty());
    }
    {
        // A sequence split over any number of reads is the same sequence.
        KeyParser parser;
        std::vector<TypedKey> keys;
        for (const char byte : c.input) {
            // Every byte arrives at the same time t0, so an ESC at the end of one read is never
            // old enough to count as Escape and must be held for the next. The CR LF rows likewise
            // need the CR remembered from one call to the next.
            const auto parsed = parser.feed(std::string_view(&byte, 1), t0);
            keys.insert(keys.end(), parsed.keys.begin(), parsed.keys.end());
        }
        EXPECT_EQ(keys, c.keys) << "fed byte by byte";
        EXPECT_FALSE(parser.holding());
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, testing::ValuesIn(key_cases),
                         [](const testing::TestParamInfo<KeyCase>& param_info) {
                             std::string name;
                             for (const char c : std::string(param_info.param.name)) {
                                 // Test names may not contain spaces or punctuation, so "CR is
                                 // Enter" becomes CR_is_Enter. The cast is needed because isalnum
                                 // is undefined for negative char values.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(KeyParserTiming, LoneEscapeOnlyAfterTheTimeout) {
    KeyParser parser;
    EXPECT_TRUE(parser.feed("\x1b", t0).keys.empty());
    EXPECT_TRUE(parser.holding());
    // The limit is inclusive: after 49 ms the ESC is still held, at 50 ms it is Escape.
    EXPECT_TRUE(parser.flush_if_stale(t0 + 49ms).keys.empty());
    EXPECT_EQ(parser.flush_if_stale(t0 + 50ms).keys, std::vector<TypedKey>{ch(27)});
    EXPECT_FALSE(parser.holding());
    // A flush hands the key out once; a later one finds nothing.
    EXPECT_TRUE(parser.flush_if_stale(t0 + 200ms).keys.empty());
}

TEST(KeyParserTiming, KeyAfterEscapeIsAltOnlyWithinTheTimeout) {
    KeyParser quick;
    quick.feed("\x1b", t0);
    // At 10 ms the x joins the held ESC and gives the Alt+X code 45.
    EXPECT_EQ(quick.feed("x", t0 + 10ms).keys, std::vector{alt(ext(45))});

    // No flush came in between, yet the ESC had stood alone for longer than the timeout.
    KeyParser slow;
    slow.feed("\x1b", t0);
    // Feed has to check the age of the held ESC before it takes the new byte, since callers need
    // not flush first. At 60 ms the result is Escape and a plain x, two keys instead of one.
    EXPECT_EQ(slow.feed("x", t0 + 60ms).keys, (std::vector<TypedKey>{ch(27), ch('x')}));
}

// Each new byte restarts the wait. The flush at 80 ms is 80 ms after the first byte but only 40 ms
// after the last, so the sequence survives, and the final byte at 85 ms completes ESC [ 21;3 ~,
// which is Alt+F10. Counting from the first byte would have broken it up.
TEST(KeyParserTiming, SlowSequenceCountsFromItsLastByte) {
    KeyParser parser;
    EXPECT_TRUE(parser.feed("\x1b[2", t0).keys.empty());
    EXPECT_TRUE(parser.flush_if_stale(t0 + 30ms).keys.empty());
    EXPECT_TRUE(parser.feed("1;3", t0 + 40ms).keys.empty());
    EXPECT_TRUE(parser.flush_if_stale(t0 + 80ms).keys.empty());
    EXPECT_EQ(parser.feed("~", t0 + 85ms).keys, std::vector{alt(ext(113))});
}

TEST(KeyParserTiming, StaleUnfinishedInput) {
    // Input that stops halfway. ESC with a single [ or O can still be an Alt key and is given as
    // one; anything further into a sequence, or half a character, is dropped.
    struct Case {
        const char* input;
        std::vector<TypedKey> keys;
    };
    const Case cases[] = {
        {"\x1b[", {alt(ch('['))}},  // Alt+[ has no code
        {"\x1bO", {alt(ext(24))}},  // Alt+O
        {"\x1b[1;", {}},           // a sequence that never ended
        {"\x1b[<0;3", {}},
        {"\xe2\x96", {}},          // half a character
        {"\x1b\x1b", {ch(27), ch(27)}},
    };
    for (const Case& c : cases) {
        KeyParser parser;
        std::vector<TypedKey> keys = parser.feed(c.input, t0).keys;
        const auto flushed = parser.flush_if_stale(t0 + 50ms).keys;
        // The keys of both calls are joined because the table states the total, not which of the
        // two calls has to deliver a key.
        keys.insert(keys.end(), flushed.begin(), flushed.end());
        EXPECT_EQ(keys, c.keys) << testing::PrintToString(c.input);
        EXPECT_FALSE(parser.holding());
        // A plain a afterwards shows that the flush left no state behind: a leftover ESC would
        // have turned it into an Alt key.
        EXPECT_EQ(parser.feed("a", t0 + 60ms).keys, std::vector<TypedKey>{ch('a')});
    }
}

TEST(KeyParserTiming, FinishSettlesWhatIsHeld) {
    KeyParser parser;
    parser.feed("a\x1b", t0);
    // Finish takes no time: with no more input to come, a held ESC can only be Escape, however
    // recent it is.
    EXPECT_EQ(parser.finish().keys, std::vector<TypedKey>{ch(27)});
    EXPECT_FALSE(parser.holding());
}

TEST(KeyParserTiming, CrLfSplitOverReads) {
    KeyParser parser;
    EXPECT_EQ(parser.feed("\r", t0).keys, std::vector<TypedKey>{ch(13)});
    // Enter was already given for the CR, so this LF is swallowed. That happens once only; the
    // next LF is an Enter of its own.
    EXPECT_TRUE(parser.feed("\n", t0 + 1ms).keys.empty());
    EXPECT_EQ(parser.feed("\n", t0 + 2ms).keys, std::vector<TypedKey>{ch(13)});
}

TEST(KeyParserMouse, SgrPressMotionReleaseKeepTheHeldButtons) {
    // One read and the reports it must give. The steps run in order on one parser, and each
    // expected button value builds on the steps before it, so they cannot be reordered or taken
    // out singly.
    struct Step {
        const char* input;
        // Column, row, held buttons and wheel; the wheel is left out where it did not turn.
        std::vector<MouseReport> reports;
    };
    // PC bits: 1 left, 2 right, 4 middle.
    const Step steps[] = {
        {"\x1b[<0;10;5M", {{10, 5, 1}}},    // left down
        {"\x1b[<32;11;6M", {{11, 6, 1}}},   // dragged
        {"\x1b[<2;11;6M", {{11, 6, 3}}},    // right down too
        {"\x1b[<0;12;6m", {{12, 6, 2}}},    // left up
        {"\x1b[<1;12;6M", {{12, 6, 6}}},    // middle down
        {"\x1b[<64;12;6M\x1b[<65;13;6M", {{12, 6, 6, -1}, {13, 6, 6, 1}}},  // wheel notches, buttons kept
        {"\x1b[<66;12;6M\x1b[<64;12;6m", {}},  // a sideways tilt and a wheel "release" are nothing
        {"\x1b[<1;12;7m\x1b[<2;12;7m", {{12, 7, 2}, {12, 7, 0}}},
        {"\x1b[<35;80;25M", {{80, 25, 0}}},  // moved, nothing held
        {"\x1b[<0;1;1M", {{1, 1, 1}}},
        {"\x1b[<35;2;2M", {{2, 2, 0}}},     // a release that never came: nothing is held
        {"\x1b[<0;0;0M", {{1, 1, 1}}},      // cells count from 1
        {"\x1b[<0;5M\x1b[<0;1;2;3M\x1b[<0;4;4z", {}},  // malformed: no report
    };
    // The report's button numbers differ from the bits expected: 0 is left (bit 1), 1 is middle
    // (bit 4) and 2 is right (bit 2). Left then right gives 1 + 2 = 3, releasing left leaves 2,
    // and pressing middle makes 6. Adding 32 marks motion, so 35 is motion with no button and
    // clears what was held.
    KeyParser parser;
    for (const Step& s : steps) {
        const auto parsed = parser.feed(s.input, t0);
        EXPECT_EQ(parsed.mouse, s.reports) << testing::PrintToString(s.input);
        EXPECT_TRUE(parsed.keys.empty()) << testing::PrintToString(s.input);
    }
}

TEST(KeyParserMouse, ReportsBetweenKeysAndSplit) {
    KeyParser parser;
    // A right press and its release at column 7, row 3, with a key before, between and after. Keys
    // and reports come in separate lists, so their order relative to each other is not compared.
    const std::string input = "a\x1b[<2;7;3Mb\x1b[<2;7;3mc";
    std::vector<TypedKey> keys;
    std::vector<MouseReport> reports;
    for (const char byte : input) {
        const auto parsed = parser.feed(std::string_view(&byte, 1), t0);
        keys.insert(keys.end(), parsed.keys.begin(), parsed.keys.end());
        reports.insert(reports.end(), parsed.mouse.begin(), parsed.mouse.end());
    }
    EXPECT_EQ(keys, (std::vector<TypedKey>{ch('a'), ch('b'), ch('c')}));
    EXPECT_EQ(reports, (std::vector<MouseReport>{{7, 3, 2}, {7, 3, 0}}));
}

TEST(KeyParserMouse, LegacyReportsTakeTheirThreeBytes) {
    KeyParser parser;
    // ESC [ M then button, column and row, each + 32; button 3 is a release.
    auto parsed = parser.feed("\x1b[M\x20\x2a\x25" "a\x1b[M\x23\x2a\x25", t0);
    // The bytes 0x20, 0x2a, 0x25 less 32 are 0, 10 and 5: left button, column 10, row 5. In the
    // second report 0x23 less 32 is 3, a release that names no button. The a right behind the
    // first report is a key, so exactly three bytes were taken.
    EXPECT_EQ(parsed.mouse, (std::vector<MouseReport>{{10, 5, 1}, {10, 5, 0}}));
    EXPECT_EQ(parsed.keys, std::vector<TypedKey>{ch('a')});
}

TEST(KeyParserMouse, UrxvtReportsAreDecimalButtonCodesPlus32) {
    KeyParser parser;
    // ESC [ button + 32 ; column ; row M; a code below 32 is no report, and nor is it a key.
    auto parsed = parser.feed("\x1b[32;10;5M\x1b[35;10;5M\x1b[31;10;5M", t0);
    // Only the button carries the offset: 32 becomes 0, a left press, and 35 becomes 3, a release,
    // while column and row are read as they stand.
    EXPECT_EQ(parsed.mouse, (std::vector<MouseReport>{{10, 5, 1}, {10, 5, 0}}));
    EXPECT_TRUE(parsed.keys.empty());
}

// A bracketed paste: what lies between ESC [ 200 ~ and ESC [ 201 ~ is one paste, never keys
// (nor mouse reports, nor the way out that Ctrl+] is), whatever it holds, however it is split.
TEST(KeyParserPaste, ThePastedBytesComeWholeAndNoneAsKeys) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<TypedKey> keys;
        std::vector<std::string> pastes;
    };
    const std::string start = "\x1b[200~", end = "\x1b[201~";
    // The second case holds ESC [ 201 and ESC [ 20X, which begin like the end marker and then
    // break off. The parser has to hold such bytes until it can tell, then return them to the
    // paste unchanged.
    const Case cases[] = {
        {"between keys", "a" + start + "hi there\r" + end + "b", {ch('a'), ch('b')}, {"hi there\r"}},
        {"escape sequences, control bytes, Ctrl+] and a mouse report inside",
         start + "\x1b[A\x1bx\x03\x1d\x1b[<0;1;1M\x1b\x1b[201\x1b[20X" + end,
         {},
         {"\x1b[A\x1bx\x03\x1d\x1b[<0;1;1M\x1b\x1b[201\x1b[20X"}},
        {"a start marker inside is text", start + "x" + start + "y" + end, {}, {"x" + start + "y"}},
        {"UTF-8 as it came, characters CP437 lacks too", start + "caf\xc3\xa9 \xe2\x82\xac\xff" + end, {},
         {"caf\xc3\xa9 \xe2\x82\xac\xff"}},
        {"an empty paste is nothing", start + end + "x", {ch('x')}, {}},
        {"two pastes", start + "one" + end + start + "two" + end, {}, {"one", "two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, byte by byte, and in two reads split at every point.
        std::vector<std::vector<std::string>> splits = {{c.input}, {}};
        for (const char byte : c.input) splits[1].emplace_back(1, byte);
        // Both parts hold at least one byte, and the cut falls once at every place inside the
        // start and end markers too.
        for (size_t at = 1; at < c.input.size(); ++at) splits.push_back({c.input.substr(0, at), c.input.substr(at)});
        for (const auto& reads : splits) {
            // A fresh parser for each way of splitting, so a paste left open by one cannot leak
            // into the next.
            KeyParser parser;
            std::vector<TypedKey> keys;
            std::vector<std::string> pastes;
            for (const std::string& read : reads) {
                auto parsed = parser.feed(read, t0);
                keys.insert(keys.end(), parsed.keys.begin(), parsed.keys.end());
                pastes.insert(pastes.end(), parsed.pastes.begin(), parsed.pastes.end());
                EXPECT_TRUE(parsed.mouse.empty());
            }
            EXPECT_EQ(keys, c.keys) << reads.size() << " reads";
            EXPECT_EQ(pastes, c.pastes) << reads.size() << " reads";
            EXPECT_FALSE(parser.holding());
        }
    }
}

TEST(KeyParserPaste, NoPauseEndsAPasteAndTheInputsEndDoes) {
    KeyParser parser;
    // The text ab is known to be pasted, but the last four bytes may begin the end marker and are
    // held back.
    EXPECT_TRUE(parser.feed("\x1b[200~ab\x1b[20", t0).pastes.empty());
    // Long after the escape timeout the held start of the end marker is still that.
    const auto stale = parser.flush_if_stale(t0 + 10s);
    EXPECT_TRUE(stale.keys.empty() && stale.pastes.empty());
    // These two bytes complete the end marker 20 seconds after it began, so the c behind it is an
    // ordinary key again.
    auto parsed = parser.feed("1~c", t0 + 20s);
    EXPECT_EQ(parsed.pastes, std::vector<std::string>{"ab"});
    EXPECT_EQ(parsed.keys, std::vector<TypedKey>{ch('c')});

    // A paste the input ends inside: what came of it is the paste, the held tail too.
    parser.feed("\x1b[200~unended\x1b[2", t0 + 30s);
    // With no more input to come, the held ESC [ 2 can no longer become an end marker and counts
    // as text.
    parsed = parser.finish();
    EXPECT_EQ(parsed.pastes, std::vector<std::string>{"unended\x1b[2"});
    EXPECT_TRUE(parsed.keys.empty());
    EXPECT_FALSE(parser.holding());
    // Finish also closes the paste; otherwise the z would be collected as pasted text.
    EXPECT_EQ(parser.feed("z", t0 + 31s).keys, std::vector<TypedKey>{ch('z')});
}

TEST(KeyParserPaste, AHugePasteKeepsItsFirstMebibyteAndHoldsNoMore) {
    KeyParser parser;
    const std::string chunk(4096, 'p');
    // Ten chunks more than the limit, so the parser has to go on discarding over several reads and
    // not just at the edge.
    const size_t total = KeyParser::max_paste_bytes + 10 * chunk.size();
    EXPECT_TRUE(parser.feed("\x1b[200~q", t0).pastes.empty());
    // Counts from 1 because the q was already sent along with the start marker.
    for (size_t sent = 1; sent < total; sent += chunk.size()) {
        const auto parsed = parser.feed(chunk, t0);
        ASSERT_TRUE(parsed.keys.empty() && parsed.pastes.empty());
        // An open paste alone does not count as holding; only bytes whose meaning is still
        // undecided do.
        ASSERT_FALSE(parser.holding());
    }
    const auto parsed = parser.feed("\x1b[201~x", t0);
    ASSERT_EQ(parsed.pastes.size(), 1u);
    EXPECT_EQ(parsed.pastes[0].size(), KeyParser::max_paste_bytes);
    // The q came first and is still there, so what was dropped is the end of the paste and not its
    // beginning.
    EXPECT_EQ(parsed.pastes[0].substr(0, 3), "qpp");
    EXPECT_EQ(parsed.keys, std::vector<TypedKey>{ch('x')}) << "after its end, keys again";
}

}  // namespace

namespace pc {
// Stands in the namespace of MouseReport because GoogleTest looks it up through the argument's
// type. The buttons are converted to int so that a byte-sized value prints as a number and not as
// a character.
void PrintTo(const MouseReport& r, std::ostream* out) {
    *out << "{col " << r.column << ", row " << r.row << ", buttons " << int(r.buttons) << ", wheel " << r.wheel
         << "}";
}
}  // namespace pc
