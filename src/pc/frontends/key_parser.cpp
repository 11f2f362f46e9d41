#include "pc/frontends/key_parser.h"

#include <algorithm>
#include <array>

#include "pc/cp437.h"

namespace pc {

namespace {

constexpr uint8_t esc = 0x1B;
constexpr KeyCode enter = KeyCode::of_character(13);
constexpr KeyCode backspace = KeyCode::of_character(8);
constexpr KeyCode tab = KeyCode::of_character(9);
constexpr KeyCode escape_key = KeyCode::of_character(27);
constexpr KeyCode shift_tab = KeyCode::extended(15);
constexpr KeyCode alt_tab = KeyCode::extended(165);
constexpr KeyCode alt_f10 = KeyCode::extended(113);
constexpr KeyCode alt_o = KeyCode::extended(24);

// The keys that arrive as escape sequences, and their BIOS scan codes plain and with each
// modifier; 0 where the BIOS has no code for that combination.
enum class Named : uint8_t {
    home, up, page_up, left, right, end, down, page_down, insert, del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

struct ScanCodes {
    uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<ScanCodes, 22> named_scan_codes = {{
    {71, 0, 119, 151},   // Home
    {72, 0, 141, 152},   // Up
    {73, 0, 132, 153},   // PgUp
    {75, 0, 115, 155},   // Left
    {77, 0, 116, 157},   // Right
    {79, 0, 117, 159},   // End
    {80, 0, 145, 160},   // Down
    {81, 0, 118, 161},   // PgDn
    {82, 0, 146, 162},   // Ins
    {83, 0, 147, 163},   // Del
    {59, 84, 94, 104},   // F1
    {60, 85, 95, 105},   // F2
    {61, 86, 96, 106},   // F3
    {62, 87, 97, 107},   // F4
    {63, 88, 98, 108},   // F5
    {64, 89, 99, 109},   // F6
    {65, 90, 100, 110},  // F7
    {66, 91, 101, 111},  // F8
    {67, 92, 102, 112},  // F9
    {68, 93, 103, 113},  // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
}};

// Alt+A..Z: the scan codes of the letter keys.
constexpr std::array<uint8_t, 26> alt_letter_scan_codes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a b c d e f g h i j k l m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n o p q r s t u v w x y z
};

// An xterm modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta (taken as Alt).
// The BIOS looks at Alt first, then Ctrl, then Shift; where the key has no code with the first
// held modifier the next one is tried, and the plain key is the last resort. A parameter outside
// 1..16 names no modifiers.
KeyCode with_modifiers(Named key, int modifier_parameter) {
    const ScanCodes& codes = named_scan_codes[static_cast<size_t>(key)];
    const int bits =
        modifier_parameter > 1 && modifier_parameter <= 16 ? modifier_parameter - 1 : 0;
    if ((bits & (2 | 8)) && codes.alt) return KeyCode::extended(codes.alt);
    if ((bits & 4) && codes.ctrl) return KeyCode::extended(codes.ctrl);
    if ((bits & 1) && codes.shift) return KeyCode::extended(codes.shift);
    return KeyCode::extended(codes.plain);
}

// The key of a "CSI n ~" sequence.
std::optional<Named> tilde_key(int number) {
    switch (number) {
        case 1: case 7: return Named::home;
        case 2: return Named::insert;
        case 3: return Named::del;
        case 4: case 8: return Named::end;
        case 5: return Named::page_up;
        case 6: return Named::page_down;
        case 11: return Named::f1;
        case 12: return Named::f2;
        case 13: return Named::f3;
        case 14: return Named::f4;
        case 15: return Named::f5;
        case 17: return Named::f6;
        case 18: return Named::f7;
        case 19: return Named::f8;
        case 20: return Named::f9;
        case 21: return Named::f10;
        case 23: return Named::f11;
        case 24: return Named::f12;
        default: return std::nullopt;
    }
}

// The key of a final byte that names it alone (CSI 1;5A, SS3 P).
std::optional<Named> letter_key(char final_byte) {
    switch (final_byte) {
        case 'A': return Named::up;
        case 'B': return Named::down;
        case 'C': return Named::right;
        case 'D': return Named::left;
        case 'H': return Named::home;
        case 'F': return Named::end;
        case 'P': return Named::f1;
        case 'Q': return Named::f2;
        case 'R': return Named::f3;
        case 'S': return Named::f4;
        default: return std::nullopt;
    }
}

// ESC + a character: the Alt key where the BIOS has one.
std::optional<KeyCode> alt_key(uint8_t c) {
    if (c >= 'a' && c <= 'z') return KeyCode::extended(alt_letter_scan_codes[c - 'a']);
    if (c >= 'A' && c <= 'Z') return KeyCode::extended(alt_letter_scan_codes[c - 'A']);
    if (c >= '1' && c <= '9') return KeyCode::extended(static_cast<uint8_t>(120 + (c - '1')));
    if (c == '0') return KeyCode::extended(129);
    if (c == '-') return KeyCode::extended(130);
    if (c == '=') return KeyCode::extended(131);
    if (c == '\t') return alt_tab;
    return std::nullopt;
}

bool is_parameter_byte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate_byte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final_byte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The numeric parameters of a control sequence ("1;5", "<0;10;4"): a private marker in front is
// split off; empty fields are -1; anything else than digits and ';' makes them unusable.
struct Parameters {
    char marker = 0;
    std::array<int, 4> values{-1, -1, -1, -1};
    size_t count = 0;
    bool valid = true;

    int operator[](size_t i) const { return i < count ? values[i] : -1; }
};

Parameters parse_parameters(std::string_view text) {
    Parameters p;
    if (!text.empty() && (text[0] == '<' || text[0] == '=' || text[0] == '>' || text[0] == '?')) {
        p.marker = text[0];
        text.remove_prefix(1);
    }
    if (text.empty()) return p;
    p.count = 1;
    for (const char c : text) {
        if (c == ';') {
            if (p.count == p.values.size()) {
                p.valid = false;
                return p;
            }
            ++p.count;
        } else if (c >= '0' && c <= '9') {
            int& v = p.values[p.count - 1];
            v = std::min((v < 0 ? 0 : v) * 10 + (c - '0'), 99999);
        } else {
            p.valid = false;
            return p;
        }
    }
    return p;
}

uint8_t byte_at(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

}  // namespace

ParsedInput KeyParser::feed(std::string_view bytes, clock::time_point now) {
    ParsedInput out;
    // What was held went stale before these bytes came: it stands alone.
    if (holding() && now - pending_since_ >= escape_timeout) parse(out, true);
    if (bytes.empty()) return out;
    pending_.append(bytes);
    parse(out, false);
    if (holding()) pending_since_ = now;
    return out;
}

ParsedInput KeyParser::flush_if_stale(clock::time_point now) {
    ParsedInput out;
    if (holding() && now - pending_since_ >= escape_timeout) parse(out, true);
    return out;
}

ParsedInput KeyParser::finish() {
    ParsedInput out;
    parse(out, true);
    return out;
}

void KeyParser::parse(ParsedInput& out, bool at_end) {
    size_t position = 0;
    while (position < pending_.size()) {
        const std::string_view rest = std::string_view(pending_).substr(position);
        const bool was_cr = rest[0] == '\r';
        const std::optional<size_t> taken = step(rest, out, at_end);
        if (!taken) break;
        position += *taken;
        if (!was_cr) last_was_cr_ = false;
    }
    pending_.erase(0, position);
}

std::optional<size_t> KeyParser::step(std::string_view s, ParsedInput& out, bool at_end) {
    const uint8_t b = byte_at(s, 0);
    if (discarding_) {
        if (is_parameter_byte(b) || is_intermediate_byte(b)) return 1;
        discarding_ = false;
        return is_final_byte(b) ? 1 : 0;
    }
    switch (b) {
        case esc: return escape(s, out, at_end);
        case 0: return 1;  // Ctrl+Space: no character key can be 0
        case '\r':
            out.keys.push_back(enter);
            last_was_cr_ = true;
            return 1;
        case '\n':
            if (!last_was_cr_) out.keys.push_back(enter);
            return 1;
        case 8: case 127: out.keys.push_back(backspace); return 1;
        case '\t': out.keys.push_back(tab); return 1;
        case 29: out.keys.push_back(alt_f10); return 1;  // Ctrl+]: the quick way out
        default: break;
    }
    if (b < 0x80) {
        out.keys.push_back(KeyCode::of_character(b));
        return 1;
    }
    return utf8(s, out, at_end);
}

std::optional<size_t> KeyParser::escape(std::string_view s, ParsedInput& out, bool at_end) {
    if (s.size() == 1) {
        if (!at_end) return std::nullopt;
        out.keys.push_back(escape_key);
        return 1;
    }
    const uint8_t c = byte_at(s, 1);
    if (c == '[') return control_sequence(s, out, at_end);
    if (c == 'O') return single_shift(s, out, at_end);
    if (c == esc) {
        // ESC ESC: the first is Escape, the second starts whatever comes next.
        out.keys.push_back(escape_key);
        return 1;
    }
    if (const auto alt = alt_key(c)) {
        out.keys.push_back(*alt);
        return 2;
    }
    // Alt with a key that has no Alt code: the key alone, parsed from the next byte.
    return 1;
}

std::optional<size_t> KeyParser::control_sequence(std::string_view s, ParsedInput& out,
                                                  bool at_end) {
    // s starts with ESC [
    if (s.size() == 2) {
        if (!at_end) return std::nullopt;
        out.keys.push_back(KeyCode::of_character('['));  // Alt+[ has no code: plain [
        return 2;
    }
    if (s[2] == '[') {
        // The Linux console's F1-F5: ESC [ [ A..E.
        if (s.size() == 3) return at_end ? std::optional<size_t>(3) : std::nullopt;
        const char f = s[3];
        if (f >= 'A' && f <= 'E') {
            out.keys.push_back(
                with_modifiers(static_cast<Named>(static_cast<int>(Named::f1) + (f - 'A')), 1));
            return 4;
        }
        return 3;
    }

    size_t i = 2;
    while (i < s.size() && is_parameter_byte(byte_at(s, i))) ++i;
    const size_t parameters_end = i;
    while (i < s.size() && is_intermediate_byte(byte_at(s, i))) ++i;
    if (i == s.size()) {
        if (s.size() > max_sequence_length) {
            discarding_ = !at_end;
            return s.size();
        }
        return at_end ? std::optional<size_t>(s.size()) : std::nullopt;
    }
    const uint8_t final_byte = byte_at(s, i);
    // A byte that cannot be part of a sequence ends it unfinished; it is a key of its own.
    if (!is_final_byte(final_byte)) return i;
    const size_t length = i + 1;
    if (parameters_end != i) return length;  // intermediate bytes: nothing a key sends

    const Parameters p = parse_parameters(s.substr(2, parameters_end - 2));
    if (!p.valid) return length;

    if (final_byte == 'M' && p.count == 0 && p.marker == 0) {
        // A legacy mouse report: three bytes follow, each the value + 32.
        if (s.size() < length + 3) {
            return at_end ? std::optional<size_t>(s.size()) : std::nullopt;
        }
        mouse_event(byte_at(s, length) - 32, byte_at(s, length + 1) - 32,
                    byte_at(s, length + 2) - 32, false, out);
        return length + 3;
    }
    if (p.marker == '<') {
        // SGR mouse report: ESC [ < button ; column ; row M (press, motion) or m (release).
        if ((final_byte == 'M' || final_byte == 'm') && p.count == 3 && p[0] >= 0) {
            mouse_event(p[0], p[1], p[2], final_byte == 'm', out);
        }
        return length;
    }
    if (p.marker != 0) return length;

    if (final_byte == 'M' && p.count == 3) {
        // urxvt's decimal mouse report: ESC [ button+32 ; column ; row M.
        if (p[0] >= 32) mouse_event(p[0] - 32, p[1], p[2], false, out);
        return length;
    }
    if (final_byte == 'Z') {
        out.keys.push_back(shift_tab);
        return length;
    }
    if (final_byte == '~') {
        if (const auto key = tilde_key(p[0])) out.keys.push_back(with_modifiers(*key, p[1]));
        return length;
    }
    if (const auto key = letter_key(static_cast<char>(final_byte))) {
        out.keys.push_back(with_modifiers(*key, p[1]));
    }
    return length;
}

std::optional<size_t> KeyParser::single_shift(std::string_view s, ParsedInput& out, bool at_end) {
    // s starts with ESC O
    if (s.size() == 2) {
        if (!at_end) return std::nullopt;
        out.keys.push_back(alt_o);
        return 2;
    }
    size_t i = 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    if (i == s.size()) {
        if (s.size() > max_sequence_length) {
            discarding_ = !at_end;
            return s.size();
        }
        return at_end ? std::optional<size_t>(s.size()) : std::nullopt;
    }
    const uint8_t final_byte = byte_at(s, i);
    if (!is_final_byte(final_byte)) {
        if (i > 2) return i;  // broken off: dropped, the byte is a key of its own
        out.keys.push_back(alt_o);  // ESC O and then a key
        return 2;
    }
    // Some terminals put a modifier in front of the final byte (ESC O 5 P).
    const std::string_view parameters = s.substr(2, i - 2);
    const size_t last_field = parameters.rfind(';');
    const Parameters modifier = parse_parameters(
        last_field == std::string_view::npos ? parameters : parameters.substr(last_field + 1));
    const int modifier_parameter = modifier.valid ? modifier[0] : 1;

    if (const auto key = letter_key(static_cast<char>(final_byte))) {
        out.keys.push_back(with_modifiers(*key, modifier_parameter));
    } else if (final_byte == 'M') {
        out.keys.push_back(enter);  // the keypad's Enter in application mode
    } else if (final_byte >= 'j' && final_byte <= 'y') {
        // The keypad in application mode: * + , - . / 0-9.
        static constexpr char keypad[] = "*+,-./0123456789";
        out.keys.push_back(KeyCode::of_character(static_cast<uint8_t>(keypad[final_byte - 'j'])));
    } else if (final_byte == 'X') {
        out.keys.push_back(KeyCode::of_character('='));
    }
    return i + 1;
}

std::optional<size_t> KeyParser::utf8(std::string_view s, ParsedInput& out, bool at_end) {
    const uint8_t lead = byte_at(s, 0);
    size_t length = 0;
    char32_t code_point = 0;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 1;  // a stray continuation byte or a byte UTF-8 never uses
    }
    for (size_t k = 1; k < length; ++k) {
        if (k == s.size()) return at_end ? std::optional<size_t>(1) : std::nullopt;
        const uint8_t c = byte_at(s, k);
        const bool fits = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        // A broken character costs only its lead byte; what follows is parsed afresh.
        if (!fits) return 1;
        code_point = (code_point << 6) | (c & 0x3Fu);
    }
    // The glyphs of the control range (the arrow at 27, the note at 13) would arrive as control
    // keys, so only printable bytes are typed.
    if (const auto byte = unicode_to_cp437(code_point); byte && *byte >= 0x20 && *byte != 0x7F) {
        out.keys.push_back(KeyCode::of_character(*byte));
    }
    return length;
}

void KeyParser::mouse_event(int code, int column, int row, bool release, ParsedInput& out) {
    if (code < 0 || (code & (64 | 128))) return;  // the wheel and the extra buttons
    static constexpr uint8_t pc_bits[3] = {1, 4, 2};  // left, middle, right
    const int button = code & 3;
    const bool motion = (code & 32) != 0;
    if (button == 3) {
        // No button (motion with none held, or a legacy release that does not say which).
        mouse_buttons_ = 0;
    } else if (release && !motion) {
        mouse_buttons_ = static_cast<uint8_t>(mouse_buttons_ & ~pc_bits[button]);
    } else {
        mouse_buttons_ = static_cast<uint8_t>(mouse_buttons_ | pc_bits[button]);
    }
    out.mouse.push_back({std::max(column, 1), std::max(row, 1), mouse_buttons_});
}

}  // namespace pc
