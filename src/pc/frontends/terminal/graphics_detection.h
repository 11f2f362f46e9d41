#pragma once
// What the terminal can draw besides character cells, asked of the terminal itself rather than
// guessed from its name. One burst of queries goes out (kitty's graphics query, the number of
// sixel colour registers and the largest sixel, the cell and text-area sizes in pixels, whether
// mouse reports in pixels are known) and the primary device attributes request last: every
// terminal answers that one, and answers come in the order asked, so once its answer is in,
// nothing else will come and a terminal that ignores the rest costs no wait beyond it.
//
// DetectionParser takes the terminal's bytes as they arrive (an answer may be split across
// reads), keeps what it understands and hands back everything else unchanged (keys the user typed
// meanwhile), so that nothing is lost and nothing garbled is taken for an answer.

#include <cstddef>
#include <string>
#include <string_view>

namespace pc {

// What --terminal-graphics asked for.
enum class GraphicsChoice { automatic, sixel, kitty, blocks };
// How graphics modes are drawn.
enum class GraphicsKind { blocks, sixel, kitty };

struct TerminalAnswers {
    bool complete = false;  // the device attributes came: every answer there will be is in
    bool sixel = false;     // device attributes list 4
    bool kitty = false;     // the graphics query was answered OK
    int colour_registers = 0;  // XTSMGRAPHICS; 0 unknown
    int sixel_max_width = 0;   // XTSMGRAPHICS geometry; 0 unknown
    int sixel_max_height = 0;
    int cell_width = 0;  // CSI 16 t; 0 unknown
    int cell_height = 0;
    int text_area_width = 0;  // CSI 14 t; 0 unknown
    int text_area_height = 0;
    bool pixel_mouse = false;  // DECRQM says mode 1016 (SGR-Pixels) is known
};

// The queries, in one write; the device attributes request last.
std::string_view graphics_queries();

class DetectionParser {
public:
    // An answer longer than this is no answer: its bytes are handed back.
    static constexpr size_t max_sequence = 512;

    // Takes the next bytes from the terminal; returns those that were no answer.
    std::string feed(std::string_view bytes);
    // The bytes of a sequence begun but not finished (handed back when detection ends).
    std::string finish();
    const TerminalAnswers& answers() const { return answers_; }

private:
    enum class State { ground, escape, csi, apc, apc_escape };
    void end_csi(std::string& passed);
    void end_apc(std::string& passed);

    State state_ = State::ground;
    std::string sequence_;
    TerminalAnswers answers_;
};

// The kind to draw with: what was asked, or for `automatic` kitty where it answered, else sixel
// where the attributes list it, else blocks; inside tmux blocks unless asked outright (tmux before
// 3.4 passes neither, and no answer tells its version for certain).
GraphicsKind choose_graphics(GraphicsChoice asked, const TerminalAnswers& answers, bool inside_tmux);

}  // namespace pc
