/*
 * Supplies the password from a single slot in the program state, or from the prompt when that slot
 * is empty. The slot is filled from a file or by hold_password_for_reconnect, and its loaded flag,
 * not its bytes, says whether it holds anything. Taking the password moves it out and clears the
 * flag, so it serves one answer unless it is held again.
 */
#include "client/password.h"

#include <optional>

#include "client/handshake_reads.h"
#include "client/program_state.h"
#include "client/session.h"
#include "common/cp437_glyphs.h"
#include "platform/platform.h"
#include "rfb/vnc_auth.h"

namespace client {

namespace {

// A password file is 8 bytes, or 16 with a view-only password; reading a little more tells a
// larger file from one of the right size.
constexpr size_t password_file_read_limit = 64;

// Writes one to three bytes and has no four-byte form, so c must be below 0x10000. For 0xE9 the
// middle branch gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
void append_utf8(secret_bytes& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<uint8_t>(0xC0 | c >> 6));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<uint8_t>(0xE0 | c >> 12));
        out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    }
}

// The typed code page 437 bytes as the UTF-8 text they show, which is what servers take the key
// from.
secret_bytes as_utf8(const secret_bytes& typed) {
    secret_bytes text;
    for (size_t i = 0; i < typed.size(); ++i) append_utf8(text, cp437_glyphs[typed[i]]);
    return text;
}

[[noreturn]] void refuse_password_file(const byte_string& why) {
    platform::print_line(why);
    platform::end_program(exit_failure);
}

}  // namespace

void load_password_file(program_state& program, const std::string& path) {
    secret_bytes contents;
    size_t size = 0;
    std::string error;
    if (!platform::read_secret_file(path, password_file_read_limit, contents, size, error)) {
        refuse_password_file("Cannot read the password file " + path + ": " + error + ".");
    }
    const std::string_view bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
    // Decoding is tried only when the reported size equals the bytes read, so a file cut off at
    // the read limit is refused instead of being judged by its beginning.
    std::optional<secret_bytes> password =
        size == contents.size() ? rfb::decode_vnc_password_file(bytes) : std::nullopt;
    if (!password) {
        refuse_password_file("The file " + path + " is not a VNC password file (8 or 16 bytes; it has " +
                             std::to_string(size) + ").");
    }
    program.password.bytes = std::move(*password);
    program.password.loaded = true;
}

secret_bytes take_password(program_state& program, session& session) {
    if (program.password.loaded) {
        program.password.loaded = false;
        return std::move(program.password.bytes);
    }
    platform::secret_input typed = platform::read_secret_line("Password: ");
    // user_quits does not return, so only a line ended with Enter is converted and used.
    if (typed.end != platform::line_end::enter) user_quits(session, typed.end);
    return as_utf8(typed.text);
}

void hold_password_for_reconnect(program_state& program, secret_bytes&& password) {
    program.password.bytes = std::move(password);
    program.password.loaded = true;
}

void forget_password(program_state& program) {
    program.password.bytes.wipe();
    program.password.loaded = false;
}

}  // namespace client
