/*
 * Sends no bytes itself: it supplies the query string, then sorts the incoming byte stream into
 * answers and everything else. DetectionParser::feed runs a small state machine that collects one
 * escape sequence at a time in sequence_. A finished CSI sequence is split into its parts and
 * matched against the known answers, a finished APC sequence is compared with the kitty reply, and
 * whatever does not match goes back to the caller in its original order. State, partial sequence
 * and answers persist between calls, and choose_graphics then picks a drawing kind from the
 * answers.
 */
#include "pc/frontends/terminal/graphics_detection.h"

#include <charconv>
#include <vector>

namespace pc {
namespace {

constexpr char escape = '\x1b';

// Kitty's query: a one-pixel image that is checked and never stored (a=q), id 31.
// XTSMGRAPHICS: read the colour registers (1;1) and the largest sixel geometry (2;1).
// CSI 16 t: the cell size; CSI 14 t: the text area; DECRQM 1016: SGR-Pixels mouse reports.
// CSI c: the primary device attributes, the sentinel.
constexpr std::string_view queries =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[?1;1;0S"
    "\x1b[?2;1;0S"
    "\x1b[16t"
    "\x1b[14t"
    "\x1b[?1016$p"
    "\x1b[c";

struct CsiParts {
    char prefix = 0;  // a private marker (? > = <) before the numbers, or 0
    std::vector<int> numbers;
    std::string intermediates;
    char final = 0;
};

// "ESC [ ? 1 ; 0 ; 256 S" into its parts; numbers beyond a sane size count as -1 (no answer of
// ours has them).
CsiParts split_csi(std::string_view sequence) {
    // Needs at least ESC [ and a final byte, which end_csi guarantees by running only once the
    // final byte has been appended. For ESC [ ? 1016 ; 1 $ y the prefix is ?, the numbers are 1016
    // and 1, the intermediates $ and the final byte y.
    CsiParts parts;
    std::string_view body = sequence.substr(2);
    parts.final = body.back();
    body.remove_suffix(1);
    if (!body.empty() && body.front() >= '<' && body.front() <= '?') {
        parts.prefix = body.front();
        body.remove_prefix(1);
    }
    while (!body.empty() && body.back() >= 0x20 && body.back() <= 0x2F) {
        parts.intermediates.insert(parts.intermediates.begin(), body.back());
        body.remove_suffix(1);
    }
    size_t at = 0;
    // The <= makes an empty field count too: "1;;3" gives 1, -1, 3, and an empty body gives a
    // single -1, so numbers is never empty and n[0] can be read.
    while (at <= body.size()) {
        const size_t end = std::min(body.find(';', at), body.size());
        int value = 0;
        const auto [ptr, error] = std::from_chars(body.data() + at, body.data() + end, value);
        if (error != std::errc{} || ptr != body.data() + end || value < 0 || value > 1000000) value = -1;
        parts.numbers.push_back(value);
        at = end + 1;
    }
    return parts;
}

bool is_csi_final(char c) {
    return c >= 0x40 && c <= 0x7E;
}

// Parameters, private markers and intermediates all fall in this range. A control byte or one from
// 0x7F up is neither inner nor final, so it aborts the sequence in feed.
bool is_csi_inner(char c) {
    return c >= 0x20 && c <= 0x3F;
}

// Takes a CSI answer into `answers`; false when it is none of ours.
bool take_csi_answer(const CsiParts& csi, TerminalAnswers& answers) {
    const std::vector<int>& n = csi.numbers;
    if (csi.prefix == '?' && csi.final == 'c' && csi.intermediates.empty()) {
        for (const int attribute : n) answers.sixel = answers.sixel || attribute == 4;
        answers.complete = true;
        return true;
    }
    if (csi.prefix == '?' && csi.final == 'S' && csi.intermediates.empty() && n.size() >= 3) {
        if (n[0] == 1 && n[1] == 0 && n[2] > 0) answers.colour_registers = n[2];
        if (n[0] == 2 && n[1] == 0 && n.size() >= 4 && n[2] > 0 && n[3] > 0) {
            answers.sixel_max_width = n[2];
            answers.sixel_max_height = n[3];
        }
        // A reply about either item is consumed even if its status or values were unusable; the
        // fields then keep their 0 for unknown.
        return n[0] == 1 || n[0] == 2;
    }
    if (csi.prefix == 0 && csi.final == 't' && csi.intermediates.empty() && n.size() == 3 &&
        n[1] > 0 && n[2] > 0) {
        // Height comes before width in these replies: 6;16;8 means cells 8 wide and 16 high.
        if (n[0] == 6) {
            answers.cell_height = n[1];
            answers.cell_width = n[2];
            return true;
        }
        if (n[0] == 4) {
            answers.text_area_height = n[1];
            answers.text_area_width = n[2];
            return true;
        }
        return false;
    }
    if (csi.prefix == '?' && csi.final == 'y' && csi.intermediates == "$" && n.size() == 2 && n[0] == 1016) {
        // DECRPM status 0 means the mode is not recognized and 4 that it is permanently reset, so
        // neither counts as support.
        answers.pixel_mouse = n[1] >= 1 && n[1] <= 3;
        return true;
    }
    return false;
}

}  // namespace

std::string_view graphics_queries() {
    return queries;
}

// A key such as ESC [ A also ends here; it matches no answer and is handed back whole.
void DetectionParser::end_csi(std::string& passed) {
    if (!take_csi_answer(split_csi(sequence_), answers_)) passed += sequence_;
    sequence_.clear();
    state_ = State::ground;
}

void DetectionParser::end_apc(std::string& passed) {
    // sequence_ holds ESC _ ... ESC backslash.
    const std::string_view body = std::string_view(sequence_).substr(2, sequence_.size() - 4);
    // Any reply carrying our id is consumed, an error text included, but only an exact OK turns
    // kitty on.
    if (body.starts_with("Gi=31;")) {
        answers_.kitty = answers_.kitty || body.substr(6) == "OK";
    } else {
        passed += sequence_;
    }
    sequence_.clear();
    state_ = State::ground;
}

std::string DetectionParser::feed(std::string_view bytes) {
    std::string passed;
    for (const char c : bytes) {
        if (state_ == State::ground) {
            if (c == escape) {
                sequence_.assign(1, c);
                state_ = State::escape;
            } else {
                passed += c;
            }
            continue;
        }
        // Checked before the byte is appended, so sequence_ never grows past max_sequence.
        if (sequence_.size() >= max_sequence) {
            // Too long for any answer: garbage, handed back as it came.
            passed += finish();
            // finish() has returned the state to ground, so this nested call goes one level deep
            // and the byte may itself begin a new sequence.
            passed += feed(std::string_view(&c, 1));
            continue;
        }
        sequence_ += c;
        switch (state_) {
            case State::escape:
                if (c == '[') {
                    state_ = State::csi;
                } else if (c == '_') {
                    state_ = State::apc;
                } else if (c == escape) {
                    // ESC ESC: the first is handed back, the second may begin an answer.
                    passed += escape;
                    sequence_.assign(1, c);
                } else {
                    // The byte is already in sequence_, so it is handed back too: for ESC O P, ESC
                    // O returns here and P passes through in ground.
                    passed += finish();
                }
                break;
            case State::csi:
                if (is_csi_final(c)) {
                    end_csi(passed);
                } else if (!is_csi_inner(c)) {
                    passed += finish();
                }
                break;
            case State::apc:
                if (c == escape) state_ = State::apc_escape;
                break;
            case State::apc_escape:
                if (c == '\\') {
                    end_apc(passed);
                } else if (c != escape) {
                    state_ = State::apc;
                }
                break;
            case State::ground:
                break;
        }
    }
    return passed;
}

// Also the way feed abandons a sequence. The answers gathered so far are kept, and a second call
// returns an empty string.
std::string DetectionParser::finish() {
    std::string rest;
    rest.swap(sequence_);
    state_ = State::ground;
    return rest;
}

GraphicsKind choose_graphics(GraphicsChoice asked, const TerminalAnswers& answers, bool inside_tmux) {
    switch (asked) {
        case GraphicsChoice::sixel:
            return GraphicsKind::sixel;
        case GraphicsChoice::kitty:
            return GraphicsKind::kitty;
        case GraphicsChoice::blocks:
            return GraphicsKind::blocks;
        case GraphicsChoice::automatic:
            break;
    }
    // Tested before the answers, so under tmux even a positive reply does not change the automatic
    // choice.
    if (inside_tmux) return GraphicsKind::blocks;
    if (answers.kitty) return GraphicsKind::kitty;
    if (answers.sixel) return GraphicsKind::sixel;
    return GraphicsKind::blocks;
}

}  // namespace pc
