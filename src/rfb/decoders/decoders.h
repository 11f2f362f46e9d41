#pragma once
// One decoder per encoding, found by the encoding's number. A new encoding is one new file here
// and one row in the table (decoders.cpp).

#include <cstdint>

#include "rfb/rectangle.h"

namespace rfb {

// A decoder is called with the rectangle's header consumed and its data at the front of the
// receive buffer (or still to come). It reads on as bytes are missing, draws through the screen
// sink as they arrive, and consumes exactly the rectangle's data. It returns false when the
// connection ended inside the rectangle: nothing more can be framed.
using decode_function = bool (*)(const rectangle& area);

struct decoder {
    int32_t encoding;
    const char* name;  // as the user reads it: "Raw", "CopyRect"
    decode_function decode;
};

// The decoder of an encoding, or nullptr when this client has none.
const decoder* find_decoder(int32_t encoding);

bool decode_raw(const rectangle& area);

}  // namespace rfb
