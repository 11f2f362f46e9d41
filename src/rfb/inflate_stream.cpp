/*
 * Runs zlib's inflate one step at a time and reports the bytes taken and made, or the reason it
 * failed. The zlib state is set up by the first step and kept between calls, so each input
 * continues the same stream.
 */
#include "rfb/inflate_stream.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace rfb {
namespace {

std::string reason_of(const z_stream& stream, int code) {
    // zlib leaves msg null for some failures; the code's general text serves then.
    if (stream.msg != nullptr) return stream.msg;
    const char* text = zError(code);
    return text != nullptr ? text : "zlib error " + std::to_string(code);
}

}  // namespace

void inflate_stream::ender::operator()(z_stream_s* stream) const {
    // Frees zlib's own allocations, which hang off the struct, so it comes before the delete.
    inflateEnd(stream);
    delete stream;
}

inflate_stream::step inflate_stream::inflate(std::string_view input, std::span<uint8_t> output) {
    if (!stream_) {
        // Zeroed, so zlib uses its default allocators. Held without ender until inflateInit
        // succeeds; after a failure stream_ stays empty and the next call tries again.
        auto fresh = std::make_unique<z_stream>();
        const int code = inflateInit(fresh.get());
        if (code != Z_OK) return {0, 0, reason_of(*fresh, code)};
        stream_.reset(fresh.release());
    }
    z_stream& stream = *stream_;
    constexpr size_t most = std::numeric_limits<uInt>::max();
    // zlib does not write through next_in; its interface merely predates const.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(std::min(input.size(), most));
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(std::min(output.size(), most));
    const uInt in_before = stream.avail_in;
    const uInt out_before = stream.avail_out;
    const int code = ::inflate(&stream, Z_SYNC_FLUSH);
    step done{in_before - stream.avail_in, out_before - stream.avail_out, {}};
    // Z_BUF_ERROR only says no progress was possible; Z_STREAM_END that the stream is over.
    if (code != Z_OK && code != Z_BUF_ERROR && code != Z_STREAM_END) done.error = reason_of(stream, code);
    return done;
}

}  // namespace rfb
