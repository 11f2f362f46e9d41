#pragma once
// A zlib stream being inflated, piece by piece: ZRLE's one stream for the whole connection, whose
// dictionary carries from rectangle to rectangle. Made on first use, ended with its owner, so a
// session put back to its fresh state starts a new stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct z_stream_s;

namespace rfb {

class inflate_stream {
public:
    // What one step did: input bytes taken and output bytes made. Neither without an error means
    // nothing more can be made of this input into this room: the input is used up (the rest of the
    // stream is still to come) or the stream has ended. `error` is zlib's reason when the data is
    // not a valid zlib stream, else empty.
    struct step {
        size_t consumed = 0;
        size_t produced = 0;
        std::string error;
    };

    // Inflates as much of `input` into `output` as fits.
    step inflate(std::string_view input, std::span<uint8_t> output);

private:
    struct ender {
        void operator()(z_stream_s* stream) const;
    };
    std::unique_ptr<z_stream_s, ender> stream_;
};

}  // namespace rfb
