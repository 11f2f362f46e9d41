#pragma once
// The ProtocolVersion message: "RFB xxx.yyy" and a line feed, as the server announces its version
// and as the client answers with the one it speaks.

#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace rfb {

struct protocol_version {
    int major = 0;
    int minor = 0;
    bool operator==(const protocol_version&) const = default;
    bool at_least(int other_major, int other_minor) const {
        return major > other_major || (major == other_major && minor >= other_minor);
    }
};

inline constexpr protocol_version rfb_3_3{3, 3};
inline constexpr protocol_version rfb_3_7{3, 7};
inline constexpr protocol_version rfb_3_8{3, 8};

// The version a greeting announces: "RFB " and two groups of three digits around a point; nothing
// for anything else.
std::optional<protocol_version> parse_protocol_version(std::string_view greeting);

// The version to speak with a server that announced `announced` and refused 3.3: 3.7 for 3.7, 3.8
// for 3.8 and anything later (3.889, 4.x); nothing for a server that announced less than 3.7.
std::optional<protocol_version> version_after_refusal(protocol_version announced);

// "003.008": the version as the dialogue shows it and the message carries it.
byte_string version_text(protocol_version version);

}  // namespace rfb
