#pragma once
// What vnc_test_server (libvncserver) sends a viewer that asks for 8-bit colour-mapped pixels, as
// Tavrel does, and one encoding, a full update at a time: for benchmarks that decode a real
// server's updates from memory. With --animate in the server's options every update shows the
// next frame of its picture, so the updates carry one connection's stream (ZRLE's zlib dictionary
// runs on from update to update) over frames that differ.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/server_stream.h"

namespace bench {

struct ServerRecording {
    std::string bytes;                 // everything the server sent, from its greeting on
    test_support::ServerStream stream;  // cut into messages
    std::string error;                 // why there is no recording, else empty
    // The updates alone, one after another, as the main loop would meet them.
    std::string updates() const;
};

// Starts vnc_test_server with `options`, speaks RFB 3.3 to it, asks for `encoding` and then for
// `updates` full updates one after another, and keeps what came.
ServerRecording record_vnc_test_server(const std::vector<std::string>& options, int32_t encoding,
                                       size_t updates);

// The compressed data of every ZRLE rectangle of the recording's updates, in order (what the
// connection's zlib stream is fed), or empty when one of their rectangles is not ZRLE.
std::string zrle_compressed_data(const ServerRecording& recording);

}  // namespace bench
