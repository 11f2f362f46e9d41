/*
 * Plays the viewer's part against a real server process and keeps the raw bytes beside their
 * parsed form. record_vnc_test_server goes through the opening, sets pixel format and encoding,
 * then requests updates one by one; the other functions cut their data out of the recorded bytes
 * by the parsed offsets. Check error before using a recording, since a failure can leave part of
 * the stream in it.
 */
#include "harness/server_recording.h"

#include <chrono>

#include "rfb/protocol.h"
#include "support/loopback_client.h"
#include "support/rfb_messages.h"
#include "support/vnc_test_server_process.h"

namespace bench {
namespace {

// Reads a big-endian number, as RFB sends them; at + 4 must not pass the end of bytes.
uint32_t be32_at(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace

std::string ServerRecording::updates() const {
    std::string out;
    for (const test_support::ServerUpdate& update : stream.updates) {
        out.append(bytes, update.start_offset, update.end_offset - update.start_offset);
    }
    return out;
}

ServerRecording record_vnc_test_server(const std::vector<std::string>& options, int32_t encoding,
                                       size_t updates) {
    ServerRecording recording;
    test_support::VncTestServerProcess server(options);
    if (!server.started()) {
        recording.error = server.error();
        return recording;
    }
    test_support::LoopbackClient client(server.port());
    // Appends what it reads, so offsets count from the server's first byte. After the 12-byte
    // greeting and 4-byte security type comes the 24-byte ServerInit, whose last four bytes, at
    // 36, give the length of the name to read next.
    auto read_exact = [&](size_t count) {
        const std::string got = client.read_exact(count);
        recording.bytes += got;
        return got.size() == count;
    };
    // Greeting, security None, ServerInit and its name.
    if (!client.connected() || !read_exact(12) || !client.send(test_support::rfb_greeting()) || !read_exact(4) ||
        !client.send("\x01") || !read_exact(24) || !read_exact(be32_at(recording.bytes, 12 + 4 + 20))) {
        recording.error = "no RFB opening from vnc_test_server";
        return recording;
    }
    const test_support::ServerStream opening = test_support::parse_server_stream(recording.bytes);
    // 8 bits a pixel, depth 8, colour-mapped: as the viewer asks for its display modes.
    const std::string set_pixel_format("\x00\x00\x00\x00\x08\x08\x00\x00\x00\xff\x00\xff\x00\xff\x00\x00\x00\x00\x00\x00",
                                       20);
    // The explicit length 4 keeps the zero bytes, at which a plain C string would end.
    const std::string set_encodings =
        std::string("\x02\x00\x00\x01", 4) + test_support::be32(static_cast<uint32_t>(encoding));
    if (!client.send(set_pixel_format + set_encodings)) {
        recording.error = "vnc_test_server closed the connection";
        return recording;
    }
    for (size_t n = 0; n < updates; ++n) {
        if (!client.send(test_support::update_request_message(false, 0, 0, opening.width, opening.height))) {
            recording.error = "vnc_test_server closed the connection";
            return recording;
        }
        // Reads on until the stream holds the update asked for.
        for (;;) {
            const std::string got = client.read_some(std::chrono::seconds(20));
            if (got.empty()) {
                recording.error = "vnc_test_server sent no update";
                return recording;
            }
            recording.bytes += got;
            // Parses again from the first byte, because a chunk may end in the middle of a
            // message.
            recording.stream = test_support::parse_server_stream(recording.bytes);
            if (recording.stream.updates.size() > n) break;
        }
    }
    if (recording.stream.updates.size() != updates) recording.error = "vnc_test_server sent more than was asked for";
    return recording;
}

std::string zrle_compressed_data(const ServerRecording& recording) {
    std::string out;
    for (const test_support::ServerUpdate& update : recording.stream.updates) {
        // For an update at offset s whose first rectangle holds 100 compressed bytes, the
        // rectangle header is at s + 4, the length at s + 16, the data from s + 20, and the next
        // rectangle at s + 120.
        size_t at = update.start_offset + 4;  // past the message type, padding and rectangle count
        for (const test_support::ServerRectangle& rectangle : update.headers) {
            // The steps below rely on ZRLE's length field, so another encoding gives up the whole
            // result, including data already gathered.
            if (rectangle.encoding != rfb::encoding_zrle) return {};
            at += 12;
            const uint32_t length = be32_at(recording.bytes, at);
            out.append(recording.bytes, at + 4, length);
            at += 4 + length;
        }
    }
    return out;
}

}  // namespace bench
