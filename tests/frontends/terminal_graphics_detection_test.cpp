// Detection of what a terminal draws: the parser against scripted answers of real terminals, split
// anywhere, with keys and garbage among them; the choice each leads to; and the bounded wait on a
// terminal that answers nothing.

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "pc/frontends/terminal/graphics_detection.h"
#include "pc/frontends/terminal/terminal_query.h"

namespace pc {
namespace {

using namespace std::chrono_literals;

struct ScriptedTerminal {
    const char* name;
    std::string answers;  // what the terminal sends back for graphics_queries()
    bool sixel;
    bool kitty;
    int registers;
    int cell_width;
    int cell_height;
    bool pixel_mouse;
    GraphicsKind automatic;
};

// Answers as these terminals give them (xterm -ti vt340 with 256 registers; kitty, which has no
// sixel; foot; a terminal that knows only the device attributes).
const ScriptedTerminal terminals[] = {
    {"xterm_vt340",
     "\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1b[6;13;6t\x1b[4;520;600t\x1b[?1016;2$y\x1b[?63;1;2;4;6;9;15;16;22;29c",
     true, false, 256, 6, 13, true, GraphicsKind::sixel},
    {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;800;1000t\x1b[?1016;2$y\x1b[?62;c", false, true, 0, 10, 20,
     true, GraphicsKind::kitty},
    {"foot", "\x1b[?1;0;1024S\x1b[?2;0;10000;10000S\x1b[6;17;8t\x1b[?1016;0$y\x1b[?62;4;22;28c", true, false, 1024, 8,
     17, false, GraphicsKind::sixel},
    {"kitty_refusal_then_sixel", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;4c", true, false, 0, 0, 0, false,
     GraphicsKind::sixel},
    {"attributes_only", "\x1b[?1;2c", false, false, 0, 0, 0, false, GraphicsKind::blocks},
};

void expect_answers(const ScriptedTerminal& t, const TerminalAnswers& a) {
    EXPECT_TRUE(a.complete);
    EXPECT_EQ(a.sixel, t.sixel);
    EXPECT_EQ(a.kitty, t.kitty);
    EXPECT_EQ(a.colour_registers, t.registers);
    EXPECT_EQ(a.cell_width, t.cell_width);
    EXPECT_EQ(a.cell_height, t.cell_height);
    EXPECT_EQ(a.pixel_mouse, t.pixel_mouse);
    EXPECT_EQ(choose_graphics(GraphicsChoice::automatic, a, false), t.automatic);
    EXPECT_EQ(choose_graphics(GraphicsChoice::automatic, a, true), GraphicsKind::blocks) << "tmux";
}

TEST(GraphicsDetection, ReadsEachTerminalsAnswersWholeOrSplitAtEveryByte) {
    for (const ScriptedTerminal& t : terminals) {
        SCOPED_TRACE(t.name);
        DetectionParser whole;
        EXPECT_EQ(whole.feed(t.answers), "");
        expect_answers(t, whole.answers());

        DetectionParser split;
        std::string passed;
        for (const char c : t.answers) passed += split.feed(std::string(1, c));
        EXPECT_EQ(passed, "");
        expect_answers(t, split.answers());
    }
}

TEST(GraphicsDetection, KeysAndGarbageAmongTheAnswersAreHandedBackAndNeverTakenForAnswers) {
    DetectionParser parser;
    // Typed text, an arrow key, an unknown CSI, a kitty-like APC of someone else, ESC ESC, a
    // sequence broken by a control byte, a CSI t of another kind, then the real answers.
    const std::string noise = "ab\x1b[A\x1b[?4;9S\x1b_Gi=7;OK\x1b\\\x1b\x1b[B\x1b[?62\x01;\x1b[8;24;80t";
    EXPECT_EQ(parser.feed(noise + "\x1b[?1;0;16S"), noise);
    EXPECT_FALSE(parser.answers().kitty);
    EXPECT_FALSE(parser.answers().complete);
    EXPECT_EQ(parser.feed("\x1b[?62;4"), "");
    EXPECT_EQ(parser.feed("c x"), " x");
    EXPECT_TRUE(parser.answers().complete);
    EXPECT_TRUE(parser.answers().sixel);
    EXPECT_EQ(parser.answers().colour_registers, 16);
    EXPECT_EQ(parser.answers().cell_width, 0) << "8;24;80 t is the size in cells";

    // A sequence that never ends is handed back once it is too long for any answer.
    DetectionParser endless;
    const std::string long_csi = "\x1b[" + std::string(DetectionParser::max_sequence + 10, '1');
    EXPECT_EQ(endless.feed(long_csi) + endless.finish(), long_csi);
    EXPECT_FALSE(endless.answers().complete);
}

TEST(GraphicsDetection, WhatWasAskedForWinsOverTheAnswers) {
    const TerminalAnswers none;
    EXPECT_EQ(choose_graphics(GraphicsChoice::automatic, none, false), GraphicsKind::blocks);
    EXPECT_EQ(choose_graphics(GraphicsChoice::sixel, none, true), GraphicsKind::sixel);
    EXPECT_EQ(choose_graphics(GraphicsChoice::kitty, none, false), GraphicsKind::kitty);
    TerminalAnswers both;
    both.sixel = both.kitty = true;
    EXPECT_EQ(choose_graphics(GraphicsChoice::blocks, both, false), GraphicsKind::blocks);
    EXPECT_EQ(choose_graphics(GraphicsChoice::automatic, both, false), GraphicsKind::kitty);
}

TEST(GraphicsQuery, ATerminalThatAnswersNothingCostsTheBoundAndNoMore) {
    int to_program[2];
    int from_program[2];
    ASSERT_EQ(::pipe(to_program), 0);
    ASSERT_EQ(::pipe(from_program), 0);
    const auto start = std::chrono::steady_clock::now();
    const QueryResult result = query_terminal(to_program[0], from_program[1], 150ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.answers.complete);
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 1s);
    char sent[512];
    const ssize_t n = ::read(from_program[0], sent, sizeof sent);
    EXPECT_EQ(std::string(sent, static_cast<size_t>(std::max<ssize_t>(n, 0))), graphics_queries());
    for (const int fd : {to_program[0], to_program[1], from_program[0], from_program[1]}) ::close(fd);
}

TEST(GraphicsQuery, AnswersThatComeInPiecesEndTheWaitAtTheSentinelAndTypedKeysAreKept) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::thread terminal([master] {
        char query[512];
        (void)::read(master, query, sizeof query);
        for (const std::string piece : {"q\x1b[?1;0;", "256S\x1b[6;1", "6;8t", "\x1b[?62;4c"}) {
            (void)::write(master, piece.data(), piece.size());
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const QueryResult result = query_terminal(slave, slave, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "ended at the sentinel, not the bound";
    terminal.join();
    EXPECT_TRUE(result.answers.complete);
    EXPECT_TRUE(result.answers.sixel);
    EXPECT_EQ(result.answers.colour_registers, 256);
    EXPECT_EQ(result.answers.cell_height, 16);
    EXPECT_EQ(result.other_input, "q");
    ::close(master);
    ::close(slave);
}

}  // namespace
}  // namespace pc
