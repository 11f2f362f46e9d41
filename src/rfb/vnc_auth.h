#pragma once
// VNC Authentication: the answer to the server's 16-byte challenge, and the password files other
// VNC software writes (TigerVNC's vncpasswd, x11vnc -storepasswd).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/secret_bytes.h"

namespace rfb {

inline constexpr size_t vnc_auth_challenge_size = 16;
// VNC keys are made of a password's first 8 bytes.
inline constexpr size_t vnc_key_size = 8;
using vnc_auth_block = std::array<uint8_t, vnc_auth_challenge_size>;

// SecurityResult values.
inline constexpr uint32_t security_result_ok = 0;
inline constexpr uint32_t security_result_failed = 1;
inline constexpr uint32_t security_result_too_many = 2;

// The challenge encrypted with DES under the password's key: its first 8 bytes, zero-padded,
// each byte's bits reversed (as every VNC server builds the key). An empty password gives the
// all-zero key, which DES calls weak; it is still the key servers use.
vnc_auth_block vnc_auth_response(const secret_bytes& password,
                                 std::span<const uint8_t, vnc_auth_challenge_size> challenge);

// The password stored in a VNC password file: 8 bytes, the password encrypted under the format's
// fixed key, or 16 when a view-only password follows (the first 8 count). The password ends at
// its first zero byte. Nothing for a file of any other size.
std::optional<secret_bytes> decode_vnc_password_file(std::string_view contents);

// The other way round, for tests and tools: the 8 bytes a password file holds for `password`.
std::array<uint8_t, vnc_key_size> encode_vnc_password_file(std::string_view password);

}  // namespace rfb
