/*
 * Parses the greeting's version, picks one to retry with and formats versions as text, keeping no
 * state between calls.
 */
#include "rfb/protocol_version.h"

#include <cstdio>

namespace rfb {

namespace {

std::optional<int> three_digits(std::string_view text) {
    if (text.size() != 3) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        // Signs and spaces are refused too, so "+03" gives nothing.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<protocol_version> parse_protocol_version(std::string_view greeting) {
    // The length test comes first, keeping index 7 in range; whatever follows the eleventh
    // character is ignored.
    if (greeting.size() < 11 || greeting.substr(0, 4) != "RFB " || greeting[7] != '.') return std::nullopt;
    const auto major = three_digits(greeting.substr(4, 3));
    const auto minor = three_digits(greeting.substr(8, 3));
    if (!major || !minor) return std::nullopt;
    return protocol_version{*major, *minor};
}

std::optional<protocol_version> version_after_refusal(protocol_version announced) {
    if (!announced.at_least(3, 7)) return std::nullopt;
    if (announced == rfb_3_7) return rfb_3_7;
    return rfb_3_8;
}

byte_string version_text(protocol_version version) {
    char text[16];
    // The remainder keeps non-negative numbers to three digits: 1003 becomes "003". No line feed
    // is added.
    std::snprintf(text, sizeof text, "%03d.%03d", version.major % 1000, version.minor % 1000);
    return text;
}

}  // namespace rfb
