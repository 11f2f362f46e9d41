// VNC Authentication's DES answer and the password files of other VNC software. The expected
// answers were computed independently (openssl's DES-ECB under the bit-reversed key); the file
// bytes are what TigerVNC's `vncpasswd -f` wrote for "secret12".

#include "rfb/vnc_auth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string as_text(const secret_bytes& secret) {
    return std::string(reinterpret_cast<const char*>(secret.data()), secret.size());
}

TEST(VncAuth, TheChallengeIsEncryptedUnderThePasswordsFirstEightBytes) {
    struct Case {
        const char* password;
        const char* response;
    };
    const Case cases[] = {
        {"secret12", "adcd997f8e16fee575e973f93c2b62b4"},
        {"pass", "5fb02f4e6ec9fda06c41df1f35015138"},         // zero-padded
        {"", "491e890de9ace932838a49792f2213f3"},             // the weak all-zero key
        {"longerthan8", "76543820b2c358fe359083c192fa77c9"},  // as "longerth"
    };
    std::array<uint8_t, rfb::vnc_auth_challenge_size> challenge{};
    for (size_t i = 0; i < challenge.size(); ++i) challenge[i] = static_cast<uint8_t>(i);
    for (const Case& c : cases) {
        const secret_bytes password{std::string_view(c.password)};
        EXPECT_EQ(hex(rfb::vnc_auth_response(password, challenge)), c.response) << c.password;
    }
}

TEST(VncAuth, PasswordFilesOfOtherVncSoftwareAreRead) {
    const std::string from_vncpasswd = "\x24\xb5\xae\x4c\xe1\x55\x03\xc6";
    auto password = rfb::decode_vnc_password_file(from_vncpasswd);
    ASSERT_TRUE(password);
    EXPECT_EQ(as_text(*password), "secret12");

    // A view-only password may follow; the first one counts.
    password = rfb::decode_vnc_password_file(from_vncpasswd + "\x01\x02\x03\x04\x05\x06\x07\x08");
    ASSERT_TRUE(password);
    EXPECT_EQ(as_text(*password), "secret12");

    // A shorter password ends at its first zero byte.
    const auto stored = rfb::encode_vnc_password_file("pw");
    password = rfb::decode_vnc_password_file(std::string(stored.begin(), stored.end()));
    ASSERT_TRUE(password);
    EXPECT_EQ(as_text(*password), "pw");

    for (const size_t size : {0u, 7u, 9u, 15u, 17u, 64u}) {
        EXPECT_FALSE(rfb::decode_vnc_password_file(std::string(size, 'x'))) << size << " bytes";
    }
}

}  // namespace
