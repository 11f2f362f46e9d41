// DES from nettle; the VNC conventions on top: the key's bits reversed in every byte, and the fixed
// key of the password-file format.

#include "rfb/vnc_auth.h"

#include <nettle/des.h>

#include <string.h>

namespace rfb {
namespace {

// The key every VNC password file is encrypted under; a fact of the file format that
// vncpasswd, x11vnc and the servers share, not a secret of ours.
constexpr std::array<uint8_t, vnc_key_size> password_file_key = {23, 82, 107, 6, 35, 78, 88, 7};

constexpr uint8_t reverse_bits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
}
static_assert(reverse_bits(0x01) == 0x80 && reverse_bits(0x17) == 0xE8);

// A DES context under the VNC form of `key` (the first 8 bytes, zero-padded, bits reversed),
// wiped when it goes.
class vnc_des {
public:
    explicit vnc_des(const uint8_t* key, size_t length) {
        uint8_t reversed[vnc_key_size] = {};
        for (size_t i = 0; i < vnc_key_size && i < length; ++i) reversed[i] = reverse_bits(key[i]);
        // A weak key is answered with 0, and the context is set up all the same: that is the key.
        (void)nettle_des_set_key(&context_, reversed);
        explicit_bzero(reversed, sizeof reversed);
    }
    ~vnc_des() { explicit_bzero(&context_, sizeof context_); }
    vnc_des(const vnc_des&) = delete;
    vnc_des& operator=(const vnc_des&) = delete;

    void encrypt(const uint8_t* in, uint8_t* out, size_t length) const {
        nettle_des_encrypt(&context_, length, out, in);
    }
    void decrypt(const uint8_t* in, uint8_t* out, size_t length) const {
        nettle_des_decrypt(&context_, length, out, in);
    }

private:
    des_ctx context_{};
};

}  // namespace

vnc_auth_block vnc_auth_response(const secret_bytes& password,
                                 std::span<const uint8_t, vnc_auth_challenge_size> challenge) {
    const vnc_des des(password.data(), password.size());
    vnc_auth_block response{};
    des.encrypt(challenge.data(), response.data(), response.size());
    return response;
}

std::optional<secret_bytes> decode_vnc_password_file(std::string_view contents) {
    if (contents.size() != vnc_key_size && contents.size() != 2 * vnc_key_size) return std::nullopt;
    const vnc_des des(password_file_key.data(), password_file_key.size());
    uint8_t plain[vnc_key_size] = {};
    des.decrypt(reinterpret_cast<const uint8_t*>(contents.data()), plain, vnc_key_size);
    secret_bytes password;
    for (const uint8_t byte : plain) {
        if (byte == 0) break;
        password.push_back(byte);
    }
    explicit_bzero(plain, sizeof plain);
    return password;
}

std::array<uint8_t, vnc_key_size> encode_vnc_password_file(std::string_view password) {
    const vnc_des des(password_file_key.data(), password_file_key.size());
    uint8_t plain[vnc_key_size] = {};
    for (size_t i = 0; i < vnc_key_size && i < password.size(); ++i) {
        plain[i] = static_cast<uint8_t>(password[i]);
    }
    std::array<uint8_t, vnc_key_size> stored{};
    des.encrypt(plain, stored.data(), vnc_key_size);
    explicit_bzero(plain, sizeof plain);
    return stored;
}

}  // namespace rfb
