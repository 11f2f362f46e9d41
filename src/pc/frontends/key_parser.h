#pragma once
// Turns the bytes a terminal sends for keys into BIOS key codes: UTF-8 text (mapped to code page
// 437), CR, LF and CR LF as one Enter, 127 and 8 as Backspace, xterm escape sequences (CSI and SS3,
// with modifier parameters), ESC followed by a key as that key with Alt, a lone ESC (nothing after
// it for escape_timeout) as Escape, and Ctrl+] as Alt+F10. Also finds xterm's mouse reports among
// the keys, for the terminal frontend (mouse_reports.h), and bracketed pastes (ESC [ 200 ~, the
// pasted bytes, ESC [ 201 ~): those bytes are no keys, whatever they hold, and come out whole as
// one paste however many reads bring them. Keeps partial sequences between calls.
//
// A terminal says which modifiers were held only in the sequences that carry them (a modifier
// parameter, the ESC of Alt, the Shift of Shift+Tab and of a capital after ESC): those keys carry
// them, on the left-hand keys since a terminal does not tell which; every other key carries none.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/frontends/mouse_reports.h"
#include "pc/keyboard.h"

namespace pc {

struct ParsedInput {
    std::vector<TypedKey> keys;
    std::vector<MouseReport> mouse;
    std::vector<std::string> pastes;  // each paste's bytes as the terminal sent them, never empty
};

class KeyParser {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds escape_timeout{50};

    // Feeds bytes received at `now`; returns the keys (and mouse reports) they complete.
    ParsedInput feed(std::string_view bytes, clock::time_point now);
    // Called when no bytes came: completes a lone ESC (or other held-back input) once
    // escape_timeout has passed since it arrived.
    ParsedInput flush_if_stale(clock::time_point now);
    // Completes everything held back at once (the input has ended); a paste still open ends
    // with what it has.
    ParsedInput finish();
    bool holding() const { return !pending_.empty(); }

    // A control sequence longer than this is no key: it is skipped up to its final byte.
    static constexpr size_t max_sequence_length = 64;
    // The most of a paste that is kept; its further bytes are dropped up to its end. A paste ends
    // only at its end marker (or with the input): no pause within it, however long, makes the rest
    // of it keys.
    static constexpr size_t max_paste_bytes = 1024 * 1024;

private:
    // Turns pending_ into keys as far as it is complete. With `at_end` nothing more will follow
    // the held bytes, so an incomplete tail is settled (a lone ESC becomes Escape) or dropped.
    void parse(ParsedInput& out, bool at_end);
    // One key, sequence or byte from the start of `s`: the bytes it takes (0 only when it left
    // the discarding state), or nothing while it is incomplete.
    std::optional<size_t> step(std::string_view s, ParsedInput& out, bool at_end);
    std::optional<size_t> escape(std::string_view s, ParsedInput& out, bool at_end);
    std::optional<size_t> control_sequence(std::string_view s, ParsedInput& out, bool at_end);
    std::optional<size_t> linux_console_function_key(std::string_view s, ParsedInput& out, bool at_end);
    std::optional<size_t> single_shift(std::string_view s, ParsedInput& out, bool at_end);
    std::optional<size_t> utf8(std::string_view s, ParsedInput& out, bool at_end);
    // Inside a paste: the bytes of `s` up to its end marker go into paste_.
    std::optional<size_t> paste(std::string_view s, ParsedInput& out, bool at_end);

    std::string pending_;               // the bytes of an incomplete key or sequence
    clock::time_point pending_since_{};  // when the last of them arrived
    bool last_was_cr_ = false;          // an LF right after a CR is the same Enter
    bool took_cr_ = false;              // the key just parsed ended with a CR (Enter, Alt+Enter)
    bool discarding_ = false;           // inside an overlong sequence, up to its final byte
    bool pasting_ = false;              // between the start and end markers of a paste
    std::string paste_;                 // what has come of it (at most max_paste_bytes)
    MouseReportDecoder mouse_;          // the buttons held
};

}  // namespace pc
