#include "pc/frontends/key_parser.h"

#include <algorithm>
#include <array>

#include "pc/bios_keys.h"
#include "pc/cp437.h"

namespace pc {

namespace {

constexpr uint8_t esc = 0x1B;
// The sequences around a bracketed paste: "CSI 200 ~" opens it, this closes it.
constexpr std::string_view paste_end = "\x1b[201~";
constexpr int paste_start_number = 200;
constexpr KeyCode enter = codes_of(NamedKey::enter).plain;
constexpr KeyCode backspace = codes_of(NamedKey::backspace).plain;
constexpr KeyCode tab = codes_of(NamedKey::tab).plain;
constexpr KeyCode escape_key = codes_of(NamedKey::escape).plain;
constexpr KeyCode shift_tab = codes_of(NamedKey::tab).shift;
constexpr KeyCode alt_tab = codes_of(NamedKey::tab).alt;
constexpr KeyCode alt_f10 = codes_of(NamedKey::f10).alt;
constexpr KeyCode alt_o = *alt_code_of_key('o');
constexpr TypedKey with_alt(KeyCode code) { return {code, modifier_key::left_alt}; }

// An xterm modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta (taken as Alt).
// The BIOS looks at Alt first, then Ctrl, then Shift (every named key has a code with each). A
// parameter outside 1..16 names no modifiers.
TypedKey with_modifiers(NamedKey key, int modifier_parameter) {
    const NamedKeyCodes& codes = codes_of(key);
    const int bits =
        modifier_parameter > 1 && modifier_parameter <= 16 ? modifier_parameter - 1 : 0;
    ModifierKeys held = modifier_key::none;
    if (bits & 1) held |= modifier_key::left_shift;
    if (bits & (2 | 8)) held |= modifier_key::left_alt;
    if (bits & 4) held |= modifier_key::left_ctrl;
    if (bits & (2 | 8)) return {codes.alt, held};
    if (bits & 4) return {codes.ctrl, held};
    if (bits & 1) return {codes.shift, held};
    return {codes.plain, held};
}

// The key of a "CSI n ~" sequence.
std::optional<NamedKey> tilde_key(int number) {
    switch (number) {
        case 1: case 7: return NamedKey::home;
        case 2: return NamedKey::insert;
        case 3: return NamedKey::del;
        case 4: case 8: return NamedKey::end;
        case 5: return NamedKey::page_up;
        case 6: return NamedKey::page_down;
        case 11: return NamedKey::f1;
        case 12: return NamedKey::f2;
        case 13: return NamedKey::f3;
        case 14: return NamedKey::f4;
        case 15: return NamedKey::f5;
        case 17: return NamedKey::f6;
        case 18: return NamedKey::f7;
        case 19: return NamedKey::f8;
        case 20: return NamedKey::f9;
        case 21: return NamedKey::f10;
        case 23: return NamedKey::f11;
        case 24: return NamedKey::f12;
        default: return std::nullopt;
    }
}

// The key of a final byte that names it alone (CSI 1;5A, SS3 P).
std::optional<NamedKey> letter_key(char final_byte) {
    switch (final_byte) {
        case 'A': return NamedKey::up;
        case 'B': return NamedKey::down;
        case 'C': return NamedKey::right;
        case 'D': return NamedKey::left;
        case 'H': return NamedKey::home;
        case 'F': return NamedKey::end;
        case 'P': return NamedKey::f1;
        case 'Q': return NamedKey::f2;
        case 'R': return NamedKey::f3;
        case 'S': return NamedKey::f4;
        default: return std::nullopt;
    }
}

// ESC + a character: the Alt key where the BIOS has one.
std::optional<TypedKey> alt_key(uint8_t c) {
    if (c == '\t') return with_alt(alt_tab);
    // A capital is Alt+Shift with the letter: the same key.
    if (c >= 'A' && c <= 'Z') {
        const auto code = alt_code_of_key(static_cast<char>(c - 'A' + 'a'));
        return TypedKey{*code, modifier_key::left_alt | modifier_key::left_shift};
    }
    if (const auto code = alt_code_of_key(static_cast<char>(c))) return with_alt(*code);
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

// The key a control sequence with these parameters and final byte stands for, if any.
std::optional<TypedKey> key_of_sequence(uint8_t final_byte, const Parameters& p) {
    if (final_byte == 'Z') return TypedKey{shift_tab, modifier_key::left_shift};
    if (final_byte == '~') {
        if (const auto key = tilde_key(p[0])) return with_modifiers(*key, p[1]);
        return std::nullopt;
    }
    if (const auto key = letter_key(static_cast<char>(final_byte))) return with_modifiers(*key, p[1]);
    return std::nullopt;
}

uint8_t byte_at(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// The control sequences that are mouse reports (mouse_reports.h has their forms): any with the
// SGR marker, and ESC [ M with no parameters (legacy, three bytes follow) or with three (urxvt).
bool is_mouse_report(uint8_t final_byte, const Parameters& p) {
    if (p.marker == '<') return true;
    return p.marker == 0 && final_byte == 'M' && (p.count == 0 || p.count == 3);
}

// A mouse report that starts `s` and whose control sequence takes `length` bytes: the bytes it
// takes, or nothing while the legacy form's three bytes have yet to come.
std::optional<size_t> mouse_report(MouseReportDecoder& mouse, std::string_view s, size_t length,
                                   uint8_t final_byte, const Parameters& p,
                                   std::vector<MouseReport>& out, bool at_end) {
    if (p.marker == '<') {
        // Every sequence with this marker is SGR mouse input; one that is no report is dropped.
        if ((final_byte == 'M' || final_byte == 'm') && p.count == 3) {
            mouse.sgr(p[0], p[1], p[2], final_byte == 'm', out);
        }
        return length;
    }
    if (p.count == 0) {
        // The legacy form: its three bytes follow the sequence.
        if (s.size() < length + 3) {
            return at_end ? std::optional<size_t>(s.size()) : std::nullopt;
        }
        mouse.legacy(byte_at(s, length), byte_at(s, length + 1), byte_at(s, length + 2), out);
        return length + 3;
    }
    mouse.urxvt(p[0], p[1], p[2], out);
    return length;
}

}  // namespace

ParsedInput KeyParser::feed(std::string_view bytes, clock::time_point now) {
    ParsedInput out;
    // What was held went stale before these bytes came: it stands alone. (Inside a paste the
    // held bytes may be the start of its end marker, which no pause changes.)
    if (holding() && !pasting_ && now - pending_since_ >= escape_timeout) parse(out, true);
    if (bytes.empty()) return out;
    pending_.append(bytes);
    parse(out, false);
    if (holding()) pending_since_ = now;
    return out;
}

ParsedInput KeyParser::flush_if_stale(clock::time_point now) {
    ParsedInput out;
    if (holding() && !pasting_ && now - pending_since_ >= escape_timeout) parse(out, true);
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
        took_cr_ = false;
        const std::optional<size_t> taken = step(rest, out, at_end);
        if (!taken) break;
        position += *taken;
        if (!took_cr_) last_was_cr_ = false;
    }
    pending_.erase(0, position);
}

std::optional<size_t> KeyParser::step(std::string_view s, ParsedInput& out, bool at_end) {
    if (pasting_) return paste(s, out, at_end);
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
            last_was_cr_ = took_cr_ = true;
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
    // Alt with a key that has no Alt code: the key as the next bytes give it, with Alt held.
    ParsedInput after;
    const std::optional<size_t> taken = step(s.substr(1), after, at_end);
    if (!taken) return std::nullopt;
    for (TypedKey key : after.keys) {
        key.modifiers |= modifier_key::left_alt;
        out.keys.push_back(key);
    }
    out.mouse.insert(out.mouse.end(), after.mouse.begin(), after.mouse.end());
    return 1 + *taken;
}

std::optional<size_t> KeyParser::control_sequence(std::string_view s, ParsedInput& out,
                                                  bool at_end) {
    // s starts with ESC [
    if (s.size() == 2) {
        if (!at_end) return std::nullopt;
        out.keys.push_back(with_alt(KeyCode::of_character('[')));  // Alt+[ has no code
        return 2;
    }
    if (s[2] == '[') return linux_console_function_key(s, out, at_end);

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

    if (is_mouse_report(final_byte, p)) {
        return mouse_report(mouse_, s, length, final_byte, p, out.mouse, at_end);
    }
    if (p.marker != 0) return length;  // no key has one
    if (final_byte == '~' && p.count == 1 && p[0] == paste_start_number) {
        pasting_ = true;
        paste_.clear();
        return length;
    }
    if (const std::optional<TypedKey> key = key_of_sequence(final_byte, p)) out.keys.push_back(*key);
    return length;
}

std::optional<size_t> KeyParser::linux_console_function_key(std::string_view s, ParsedInput& out, bool at_end) {
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (s.size() == 3) return at_end ? std::optional<size_t>(3) : std::nullopt;
    const char f = s[3];
    if (f >= 'A' && f <= 'E') {
        out.keys.push_back(with_modifiers(static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + (f - 'A')), 1));
        return 4;
    }
    return 3;
}

std::optional<size_t> KeyParser::single_shift(std::string_view s, ParsedInput& out, bool at_end) {
    // s starts with ESC O
    if (s.size() == 2) {
        if (!at_end) return std::nullopt;
        out.keys.push_back(with_alt(alt_o));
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
        out.keys.push_back(with_alt(alt_o));  // ESC O and then a key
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

std::optional<size_t> KeyParser::paste(std::string_view s, ParsedInput& out, bool at_end) {
    const size_t end = s.find(paste_end);
    size_t taken = s.size();
    if (end != std::string_view::npos) {
        taken = end;
    } else if (!at_end) {
        // A tail that may be the start of the end marker waits for the next bytes.
        size_t held = std::min(s.size(), paste_end.size() - 1);
        while (held > 0 && s.substr(s.size() - held) != paste_end.substr(0, held)) --held;
        taken = s.size() - held;
        if (taken == 0) return std::nullopt;
    }
    paste_.append(s.substr(0, std::min(taken, max_paste_bytes - paste_.size())));
    if (end == std::string_view::npos && !at_end) return taken;

    pasting_ = false;
    if (!paste_.empty()) out.pastes.push_back(std::move(paste_));
    paste_.clear();
    return end == std::string_view::npos ? taken : end + paste_end.size();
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

}  // namespace pc
