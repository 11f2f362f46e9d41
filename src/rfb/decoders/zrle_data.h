#pragma once
// The inflated data of one ZRLE rectangle, taken by its tiles as they need it. Compressed bytes
// are taken from the receive buffer only as far as the rectangle's stated length goes and only as
// inflated room is needed, so neither a large stated length nor a long run of compressed bytes
// ever sits in memory: at most the room below and one read beyond what has been inflated.

#include <array>
#include <cstddef>
#include <cstdint>

namespace rfb {

struct session;

class zrle_data {
public:
    // The most a tile asks for at once: a row of raw pixels is 64 bytes, a palette 127.
    static constexpr size_t room = 4096;

    zrle_data(rfb::session& session, uint32_t compressed_length)
        : session_(session), compressed_left_(compressed_length) {}

    // The session the rectangle is drawn for.
    rfb::session& session() { return session_; }

    // True once `count` (at most `room`) inflated bytes are there. False when the connection ended
    // first. Throws protocol_error when the rectangle's data runs out before them or is not valid
    // zlib data. Inline for the bytes already there: tiles ask for one byte at a time.
    bool need(size_t count) { return end_ - start_ >= count || inflate_until(count); }
    // The inflated byte at `offset` (from 0) and the bytes from there; need() made them present.
    uint8_t at(size_t offset) const { return inflated_[start_ + offset]; }
    const uint8_t* bytes() const { return inflated_.data() + start_; }
    void take(size_t count) { start_ += count; }

    // After the last tile: the rest of the compressed bytes are taken and must inflate to nothing
    // (a flush marker does). False when the connection ended first. Throws protocol_error when
    // anything is left over.
    bool finish();

private:
    enum class outcome { inflated, used_up, connection_ended };
    // need() once the bytes there are fewer than `count`.
    bool inflate_until(size_t count);
    // One step of inflating, into the room after the present bytes.
    outcome inflate_more();

    rfb::session& session_;
    uint32_t compressed_left_;
    std::array<uint8_t, room> inflated_{};
    size_t start_ = 0;
    size_t end_ = 0;
};

}  // namespace rfb
