/*
 * A constant table ties each encoding number and its names to a decode function, and both lookups
 * scan it from the top. The pointers they return refer to the table itself, so they stay valid for
 * the whole run.
 */
#include "rfb/decoders/decoders.h"

#include <string_view>

#include "rfb/protocol.h"

namespace rfb {
namespace {

constexpr decoder decoders[] = {
    {encoding_zrle, "ZRLE", "zrle", decode_zrle},
    {encoding_hextile, "Hextile", "hextile", decode_hextile},
    {encoding_rre, "RRE", "rre", decode_rre},
    {encoding_copy_rect, "CopyRect", "copyrect", decode_copy_rect},
    {encoding_raw, "Raw", "raw", decode_raw},
    {encoding_desktop_size, "DesktopSize", "desktop-size", decode_desktop_size},
};

}  // namespace

std::span<const decoder> all_decoders() { return decoders; }

const decoder* find_decoder(int32_t encoding) {
    for (const decoder& entry : decoders) {
        if (entry.encoding == encoding) return &entry;
    }
    return nullptr;
}

const decoder* find_decoder_named(std::string_view option_name) {
    for (const decoder& entry : decoders) {
        // Compares the characters exactly, case included: "raw" is found, "Raw" is not.
        if (option_name == entry.option_name) return &entry;
    }
    return nullptr;
}

}  // namespace rfb
