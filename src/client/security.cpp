#include "client/security.h"

#include <algorithm>
#include <string>

#include "client/handshake_reads.h"
#include "client/program_state.h"
#include "client/security_result.h"
#include "client/session.h"
#include "client/vnc_authentication.h"
#include "rfb/big_endian.h"
#include "rfb/client_messages.h"
#include "rfb/protocol.h"
#include "transport/transport.h"

namespace client {

namespace {

using namespace platform;

constexpr int16_t list_wait_seconds = 10;

struct named_security_type {
    uint8_t type;
    const char* name;
};
// The types servers are known to offer, as their documentation names them.
constexpr named_security_type security_type_names[] = {
    {1, "None"},  {2, "VNC Authentication"}, {5, "RA2"},        {6, "RA2ne"},      {16, "Tight"},
    {17, "Ultra"}, {18, "TLS"},              {19, "VeNCrypt"},  {20, "SASL"},      {21, "MD5"},
    {22, "xvp"},  {30, "Apple Remote Desktop"}, {113, "MSLogonII"}, {129, "Unix Login"},
};

// Waits, without a time limit, until `handshake` holds `count` bytes; the quit keys give up.
void wait_without_limit(session& session, byte_string& handshake, size_t count) {
    while (handshake.size() < count) {
        const byte_string more = transport::tcp_read(session.handle);
        handshake += more;
        if (handshake.size() >= count) break;
        const std::optional<key_code> key = read_key();
        quit_on_user_key(session, key);
        if (more.empty() && !key) platform::release_time_slice();
    }
}

void print_failure_notice(uint32_t length, const byte_string& reason) {
    print_line("Connection failed notice from server!");
    print_number(length);
    print_line("Reason: " + reason);
}

// A reason as a 32-bit length and its text at the front of `handshake`: printed as the failure
// notice. False when not even the length came.
bool read_and_print_failure(session& session, byte_string& handshake) {
    const std::optional<counted_reason> reason = read_counted_reason(session, handshake);
    if (!reason) return false;
    print_failure_notice(reason->length, reason->text);
    return true;
}

// A server of 3.7 or later refuses a 3.3 client in its own framing: a count of 0 and then the
// reason's length, where a 3.3 reading takes the count and three bytes of the length as the
// security type. Given the four "type" bytes, reads the notice in the 3.7 framing when its length
// matches exactly the bytes that came (and the 3.3 one does not). False when it does not fit.
bool read_failure_in_3_7_framing(session& session, const byte_string& type_bytes, byte_string& handshake) {
    if (type_bytes[0] != 0 || !gather(session, handshake, 1, reason_wait_seconds)) return false;
    const byte_string framed = type_bytes.substr(1) + handshake;
    const uint32_t length = rfb::read_big_endian_32(framed, 0);
    if (length > longest_kept_text) return false;
    const size_t whole = reason_length_size + length;  // in `framed`
    if (framed.size() < whole) gather(session, handshake, whole - 3, reason_wait_seconds);
    if (handshake.size() + 3 != whole) return false;
    const bool fits_3_3 = handshake.size() >= reason_length_size &&
                          rfb::read_big_endian_32(handshake, 0) + reason_length_size == handshake.size();
    if (fits_3_3) return false;
    print_failure_notice(length, (type_bytes.substr(1) + handshake).substr(reason_length_size));
    handshake.clear();
    return true;
}

security_outcome negotiate_3_3(program_state& program, session& session, byte_string& handshake,
                               std::optional<rfb::protocol_version> announced) {
    wait_without_limit(session, handshake, rfb::security_type_size);
    const byte_string type_bytes = handshake.substr(0, rfb::security_type_size);
    handshake.erase(0, rfb::security_type_size);
    // Only the low byte of the 32-bit type counts.
    switch (static_cast<uint8_t>(type_bytes.back())) {
        case rfb::security_invalid: {
            const bool newer = announced && rfb::version_after_refusal(*announced);
            if (!(newer && read_failure_in_3_7_framing(session, type_bytes, handshake)) &&
                !read_and_print_failure(session, handshake)) {
                give_up(session, exit_failure);
            }
            if (newer) return security_outcome::refused_3_3;
            give_up(session, exit_failure);
        }
        case rfb::security_none:
            print_line("Server requires no password authentication.");
            break;
        case rfb::security_vnc_auth:
            print_line("Server requires password authentication.");
            authenticate_with_password(program, session, handshake);
            break;
        default:
            break;
    }
    return security_outcome::accepted;
}

void negotiate_from_list(program_state& program, session& session, byte_string& handshake,
                         rfb::protocol_version speaking) {
    wait_without_limit(session, handshake, 1);
    const auto count = static_cast<uint8_t>(handshake[0]);
    handshake.erase(0, 1);
    if (count == 0) {
        // Refused: the reason follows, and there is no trying again.
        read_and_print_failure(session, handshake);
        give_up(session, exit_failure);
    }
    if (gather_watching_keys(session, handshake, count, list_wait_seconds) != wait_outcome::complete) {
        give_up(session, exit_failure);
    }
    const byte_string offered = handshake.substr(0, count);
    handshake.erase(0, count);
    const bool has_none = offered.find(static_cast<char>(rfb::security_none)) != byte_string::npos;
    const bool has_vnc_auth = offered.find(static_cast<char>(rfb::security_vnc_auth)) != byte_string::npos;
    if (!has_none && !has_vnc_auth) {
        byte_string types;
        for (const char type : offered) {
            types += (types.empty() ? "" : ", ") + describe_security_type(static_cast<uint8_t>(type));
        }
        print_line("Server offers no security type Tavrel supports: " + types + ".");
        give_up(session, exit_failure);
    }
    const bool speaks_3_8 = speaking.at_least(3, 8);
    if (has_none) {
        transport::tcp_write(session.handle, rfb::security_choice_message(rfb::security_none));
        print_line("Server requires no password authentication.");
        // 3.8 answers None with a result too; 3.7 goes straight on.
        if (speaks_3_8) await_security_result(session, handshake, true);
        return;
    }
    transport::tcp_write(session.handle, rfb::security_choice_message(rfb::security_vnc_auth));
    print_line("Server requires password authentication.");
    authenticate_with_password(program, session, handshake, speaks_3_8);
}

}  // namespace

security_outcome negotiate_security(program_state& program, session& session, byte_string& handshake,
                                    rfb::protocol_version speaking, std::optional<rfb::protocol_version> announced) {
    if (speaking == rfb::rfb_3_3) return negotiate_3_3(program, session, handshake, announced);
    negotiate_from_list(program, session, handshake, speaking);
    return security_outcome::accepted;
}

byte_string describe_security_type(uint8_t type) {
    const auto named = std::find_if(std::begin(security_type_names), std::end(security_type_names),
                                    [type](const named_security_type& n) { return n.type == type; });
    const byte_string number = std::to_string(type);
    return named == std::end(security_type_names) ? number : number + " (" + named->name + ")";
}

}  // namespace client
