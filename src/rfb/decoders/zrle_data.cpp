/*
 * Keeps a sliding window of inflated bytes, from start_ to end_, between the connection's zlib
 * stream and the tile decoders. inflate_until() loops over inflate_more() until the window holds
 * enough, and finish() drains the stream after the last tile. A lost connection comes back as
 * false, while data that does not fit the rectangle throws.
 */
#include "rfb/decoders/zrle_data.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>
#include <string_view>

#include "rfb/protocol_error.h"
#include "rfb/receive_buffer.h"
#include "rfb/session.h"

namespace rfb {

zrle_data::outcome zrle_data::inflate_more() {
    receive_queue& buffer = session_.receive_buffer;
    // With no compressed bytes left the step still runs, on empty input, as zlib may hold output
    // that found no room earlier.
    if (compressed_left_ > 0 && buffer.empty() && !wait_for_bytes(session_, 1)) return outcome::connection_ended;
    const std::string_view input = buffer.view().substr(0, std::min<size_t>(buffer.size(), compressed_left_));
    const inflate_stream::step step =
        session_.zrle_stream.inflate(input, std::span(inflated_).subspan(end_));
    if (!step.error.empty()) {
        throw protocol_error("The server's ZRLE data is not valid zlib data (" + step.error + ").");
    }
    buffer.remove_front(step.consumed);
    compressed_left_ -= static_cast<uint32_t>(step.consumed);
    end_ += step.produced;
    if (step.consumed > 0 || step.produced > 0) return outcome::inflated;
    // Input and room both there and still nothing made: the zlib stream has ended before the data.
    if (compressed_left_ > 0) {
        throw protocol_error("The server's ZRLE data goes on past the end of its zlib stream.");
    }
    return outcome::used_up;
}

bool zrle_data::inflate_until(size_t count) {
    assert(count <= room);
    // With start_ 4000, end_ 4050 and count 127, 4127 exceeds 4096, so the 50 unread bytes move to
    // the front. Afterwards end_ stays below room while bytes are missing, so inflate_more() has
    // space to write.
    if (start_ + count > room) {
        std::memmove(inflated_.data(), inflated_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    while (end_ - start_ < count) {
        switch (inflate_more()) {
            case outcome::inflated:
                break;
            case outcome::used_up:
                throw protocol_error("The server's ZRLE data ended inside a tile.");
            case outcome::connection_ended:
                return false;
        }
    }
    return true;
}

bool zrle_data::finish() {
    for (;;) {
        if (end_ != start_) {
            throw protocol_error("The server's ZRLE data goes on past the rectangle's last tile.");
        }
        // Bytes made by this step are caught by the check on the next pass.
        start_ = end_ = 0;
        switch (inflate_more()) {
            case outcome::inflated:
                break;
            case outcome::used_up:
                return true;
            case outcome::connection_ended:
                return false;
        }
    }
}

}  // namespace rfb
