#include "rfb/decoders/decoders.h"

#include "rfb/protocol.h"

namespace rfb {
namespace {

constexpr decoder decoders[] = {
    {encoding_raw, "Raw", decode_raw},
};

}  // namespace

const decoder* find_decoder(int32_t encoding) {
    for (const decoder& entry : decoders) {
        if (entry.encoding == encoding) return &entry;
    }
    return nullptr;
}

}  // namespace rfb
