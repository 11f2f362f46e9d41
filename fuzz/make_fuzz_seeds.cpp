// make_fuzz_seeds: writes the seed corpora of the fuzz targets.
//
//   make_fuzz_seeds <corpus folder>
//
// Into <corpus folder>/startup and <corpus folder>/session it writes hand-made sessions (well-formed
// ones, odd splits, and the hostile cases a server may send) and, when the libvncserver test server
// was built, sessions captured from it: one delivery for every segment the socket returned, so the
// seeds carry a real server's split points. Startup seeds are the bytes up to the end of ServerInit;
// session seeds are a setup byte (the display mode, session_fuzzer.cpp) and what followed.
// Every file is in the records of delivery_script.h. Rerun it when the formats change.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "delivery_script.h"
#include "support/rfb_messages.h"
#include "support/vnc_test_server_process.h"

namespace {

namespace ts = test_support;
using deliveries = std::vector<std::string>;
namespace fs = std::filesystem;

// The display modes of the session fuzzer's setup byte, and the area each one asks the server for.
struct mode_setup {
    const char* name;
    // The low bits of the session seed's first byte; the flags below are ORed onto it.
    uint8_t setup;
    uint16_t width;
    uint16_t height;
};
constexpr mode_setup modes[] = {{"vga256", 0, 320, 200}, {"vga16", 1, 640, 480}, {"text", 2, 80, 50}};
// Bit 2, clear of the mode values 0 to 2: text mode with a reset is 2 | 4 = 6.
constexpr uint8_t ends_in_reset = 4;
constexpr uint8_t every_action = 0xF0;  // bits 4-7: every pair of F8 actions

// Creates the folder when it is not there and overwrites a seed of the same name, so the tool can
// be run again on the same corpus.
void write_seed(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// Cuts `bytes` at the given offsets.
deliveries split_at(const std::string& bytes, std::vector<size_t> cuts) {
    // The cuts must ascend and stay within the bytes: a cut past the end makes the next substr
    // throw. The end is added as the last cut, so {3, 11} on 20 bytes gives pieces of 3, 8 and 9.
    deliveries pieces;
    size_t from = 0;
    cuts.push_back(bytes.size());
    for (size_t cut : cuts) {
        pieces.push_back(bytes.substr(from, cut - from));
        from = cut;
    }
    return pieces;
}

deliveries one_byte_a_read(const std::string& bytes) {
    deliveries pieces;
    for (char c : bytes) pieces.emplace_back(1, c);
    return pieces;
}

// The name length is the 4-byte field at offset 20, after width, height (2 bytes each) and the
// 16-byte pixel format. Only the claim changes; the name that follows keeps its real length.
std::string server_init_with_name_length(uint32_t claimed, std::string_view name) {
    std::string message = ts::server_init(640, 480, 8, name);
    return message.replace(20, 4, ts::be32(claimed));
}

// `count` goes into the header as it is, while one rectangle follows, so a larger count promises
// rectangles that never come.
std::string update_with(const std::string& rectangle_header, const std::string& pixels,
                        uint16_t count = 1) {
    return ts::framebuffer_update_header(count) + rectangle_header + pixels;
}

// The encoding is the last field of the 12-byte rectangle header, after four 2-byte fields for
// position and size, hence offset 8.
std::string rectangle_in_encoding(uint32_t encoding) {
    return ts::raw_rectangle_header(0, 0, 4, 4).replace(8, 4, ts::be32(encoding));
}

void write_startup_seeds(const fs::path& folder) {
    const std::string greeting = ts::rfb_greeting();
    // Greeting and security type make 12 + 4 = 16 bytes, which is where ServerInit begins in the
    // seeds that join them.
    const std::string accepted = greeting + ts::security_type(1);
    const std::string init = ts::server_init(1024, 768, 24, "office");
    // For seeds of a single connection: each string is one delivery, and an empty one is a read
    // that brings nothing.
    const auto seed = [&](const std::string& name, const deliveries& reads) {
        write_seed(folder, name, fuzz::encode_deliveries(reads));
    };
    seed("handshake", {greeting, ts::security_type(1), init});
    seed("handshake-3.8-one-read", {ts::rfb_greeting("003.008") + ts::security_type(1) + init});
    seed("handshake-one-byte-a-read", one_byte_a_read(accepted + init));
    // 24 bytes are all of ServerInit but the name, so the client knows the name's length and then
    // meets an empty read.
    seed("handshake-name-late", {greeting, ts::security_type(1), init.substr(0, 24), "", init.substr(24)});
    // The cuts fall inside the greeting (3, 11), the security type (14), after the screen size
    // (20), inside the pixel format (33) and before the last byte of the name length (39).
    seed("handshake-header-split", split_at(accepted + init, {3, 11, 14, 20, 33, 39}));
    seed("security-unknown", {greeting, ts::security_type(5), init});
    // The low byte is 2, the same as for password authentication, but the whole number is 258: a
    // client that looked at one byte alone would take it for a type it knows.
    seed("security-high-bytes", {greeting, ts::be32(0x00000102), init});
    seed("security-password", {greeting, ts::security_type(2)});
    // VNC Authentication: the challenge, then each SecurityResult, and answers cut short.
    const std::string asks = ts::security_type(2);
    // The length is given because the bytes include zeros, at which a plain C string would end.
    const std::string challenge("\x3a\x91\x07\xfe\x00\x42\xc8\x15\x7d\xee\x29\x00\xb4\x66\x0f\x83", 16);
    const std::string ok = ts::be32(0), failed = ts::be32(1), too_many = ts::be32(2);
    seed("password-accepted", {greeting, asks, challenge, ok, init});
    seed("password-accepted-one-read", {greeting + asks + challenge + ok + init});
    seed("password-accepted-one-byte-a-read", one_byte_a_read(greeting + asks + challenge + ok + init));
    seed("password-failed", {greeting, asks, challenge, failed});
    seed("password-too-many", {greeting, asks + challenge, too_many});
    // The low byte is 0, as in an accepted result, so the client has to look at all four bytes.
    seed("password-result-unknown", {greeting, asks, challenge, ts::be32(0x01000000)});
    seed("password-challenge-cut", {greeting, asks, challenge.substr(0, 9)});
    // The empty reads come before the challenge and in the middle of it, so the client has to keep
    // its first 4 bytes while nothing arrives.
    seed("password-challenge-late", {greeting, asks, "", "", challenge.substr(0, 4), "", challenge.substr(4), ok, init});
    seed("password-result-cut", {greeting, asks, challenge, ok.substr(0, 3)});
    // Reads that bring nothing for longer than the 10 seconds the result is waited for.
    deliveries silent_after_challenge = {greeting, asks, challenge};
    // Each empty string is encoded as a single 0 byte, so the long silence adds just 400 bytes to
    // the seed.
    silent_after_challenge.insert(silent_after_challenge.end(), 400, "");
    seed("password-result-never-comes", silent_after_challenge);
    // The read boundaries ignore the message boundaries: the second half of the result shares a
    // read with the first 7 bytes of ServerInit, which must not be lost when the result is taken.
    seed("password-result-split-then-init", {greeting, asks, challenge + ok.substr(0, 2), ok.substr(2) + init.substr(0, 7), init.substr(7)});
    seed("failure-notice", {greeting, ts::connection_failed("Too many security failures")});
    // The reason claims 4294967295 bytes and brings 5, so the claimed length can be neither waited
    // for nor allocated as it stands.
    seed("failure-notice-4gib", {greeting, ts::security_type(0) + ts::be32(0xFFFFFFFF) + "short"});
    // Only two of the four bytes of the reason's length arrive.
    seed("failure-notice-cut", {greeting, ts::security_type(0) + ts::be32(26).substr(0, 2)});
    seed("name-4gib", {greeting, ts::security_type(1), server_init_with_name_length(0xFFFFFFFF, "x")});
    // The name claims 40 bytes and brings 4; the script ends while the client still expects 36.
    seed("name-shorter-than-claimed", {greeting, ts::security_type(1), server_init_with_name_length(40, "desk")});
    seed("serverinit-cut", {greeting, ts::security_type(1), init.substr(0, 5)});
    // 65535 x 40000 is 2621400000 pixels, more than a signed 32-bit number holds.
    seed("serverinit-huge-size", {greeting, ts::security_type(1), ts::server_init(65535, 40000, 32, "big")});
    // The false greeting is longer than the 12 bytes of a real one, and a proper handshake follows
    // it, which gives a client that did not check the greeting something to go on with.
    seed("garbage-greeting", {"HTTP/1.1 400 Bad Request\r\n\r\n", ts::security_type(1), init});
    seed("greeting-cut", {"RFB 00"});

    // RFB 3.8: a 3.8 server that refuses a 3.3 client (in the 3.7 framing), and the second
    // connection, in 3.8: security lists, results with reasons.
    const std::string greeting_3_8 = ts::rfb_greeting("003.008");
    // The count is a single byte, so a list can hold at most 255 types; the longest one is a seed
    // below.
    const auto list = [](std::string_view types) { return std::string(1, static_cast<char>(types.size())) + std::string(types); };
    const auto reason = [](std::string_view text) { return ts::be32(static_cast<uint32_t>(text.size())) + std::string(text); };
    // The close record goes between connections, not after the last. An empty last connection
    // therefore leaves the seed ending in a close record: the client connects again and hears
    // nothing.
    const auto connections = [&](const std::string& name, const std::vector<deliveries>& each) {
        std::string records;
        for (size_t i = 0; i < each.size(); ++i) {
            if (i > 0) records += fuzz::close_record;
            records += fuzz::encode_deliveries(each[i]);
        }
        write_seed(folder, name, records);
    };
    // A list of zero types followed by a reason is how versions from 3.7 on refuse a client; one
    // that reads a 3.3 security type here sees the count byte as the first of its four.
    const deliveries refuses_3_3 = {greeting_3_8, std::string(1, '\0') + reason("Unsupported version")};
    connections("rfb-3.3-refused-then-3.8", {refuses_3_3, {greeting_3_8, list("\x01"), ok, init}});
    connections("rfb-3.3-refused-then-3.8-refused", {refuses_3_3, refuses_3_3});
    connections("rfb-3.8-password", {refuses_3_3, {greeting_3_8, list("\x02"), challenge, ok, init}});
    connections("rfb-3.8-password-failed-with-reason",
                {refuses_3_3, {greeting_3_8, list("\x02"), challenge, failed + reason("Authentication failure")}});
    connections("rfb-3.8-list-unsupported", {refuses_3_3, {greeting_3_8, list("\x13\x12\x10")}});
    connections("rfb-3.8-list-255", {refuses_3_3, {greeting_3_8, list(std::string(255, '\x13'))}});
    // In 3.8 a result follows even when no authentication was chosen, so this connection can still
    // fail after type 1.
    connections("rfb-3.8-none-result-failed", {refuses_3_3, {greeting_3_8, list("\x01"), failed + reason("Go away")}});
    // A server that drops the connection in answer to 8-bit colour-mapped pixels, then takes true
    // colour (the menu's key 1 both times).
    const std::string init_8 = ts::server_init(640, 480, 8, "true colour only");
    connections("colour-map-refused-then-true-colour", {{accepted, init_8}, {accepted, init_8}});
    // The third, empty connection is the one on which the retry gets no answer.
    connections("colour-map-refused-then-true-colour-refused", {{accepted, init_8}, {accepted, init_8}, {}});
    connections("colour-map-refused-then-3.8", {{greeting_3_8, list("\x01"), ok, init_8}, {greeting_3_8, list("\x01"), ok, init_8}});
}

void write_session_seeds(const fs::path& folder) {
    // 4 bytes of update header, 12 of rectangle header and 16 x 8 = 128 pixels: 144 bytes in all,
    // which the cuts below count on.
    const std::string update = ts::framebuffer_update({ts::solid_rectangle(10, 10, 16, 8, 0x55)});
    const std::string full_screen = ts::framebuffer_update({ts::solid_rectangle(0, 0, 80, 50, 0x99)});
    std::vector<ts::Rgb16> grey_ramp;
    for (unsigned i = 0; i < 256; ++i) {
        // 257 repeats the byte in both halves of the 16-bit level: 128 gives 0x8080 and 255 gives
        // 65535, so the ramp spans the full range.
        const auto level = static_cast<uint16_t>(i * 257);
        grey_ramp.push_back({level, level, level});
    }
    const std::string colour_map = ts::set_colour_map_entries(0, grey_ramp);

    struct session {
        const char* name;
        deliveries reads;
        // Set for seeds whose connection is to end in a reset; it becomes the ends_in_reset bit of
        // the setup byte.
        bool reset = false;
    };
    // Sizes are picked to land on edges. Cuts at 4 and 13 split a 12-byte rectangle header into 9
    // and 3; 60 bytes of the update hold 44 of its 128 pixels. A 2-wide rectangle at 65534 ends at
    // 65536, which is 0 in 16 bits, and 12 colours from 250 run to 261, past the last of 256. The
    // seeds with 65535 or 4 GiB in a count or length field bring far less data than they claim.
    // The zero-width rectangle has no pixels, so the bell behind it must be read as a new message.
    const std::vector<session> sessions = {
        {"update", {update}},
        {"update-empty", {ts::framebuffer_update({})}},
        {"update-full-screen-in-chunks", split_at(full_screen, {3, 4, 13, 16, 100, 1000, 2500})},
        {"update-header-split-9-3", split_at(update, {2, 4, 13})},
        {"update-reset-mid-rectangle", {update.substr(0, 60)}, true},
        {"update-close-mid-rectangle", {update.substr(0, 60)}},
        {"update-close-mid-header", {update.substr(0, 9)}},
        {"update-65535-rectangles", {update_with(ts::raw_rectangle_header(0, 0, 1, 1), "\x07", 65535)}},
        {"update-65535-square", {update_with(ts::raw_rectangle_header(0, 0, 65535, 65535), std::string(300, '\x21'))}},
        {"update-off-screen", {update_with(ts::raw_rectangle_header(65534, 65534, 2, 2), "\x01\x02\x03\x04")}},
        {"update-zero-width", {update_with(ts::raw_rectangle_header(5, 5, 0, 40), "") + ts::bell()}},
        {"update-hextile", {update_with(rectangle_in_encoding(5), std::string(16, '\x01'))}},
        {"update-negative-encoding", {update_with(rectangle_in_encoding(0xFFFFFF21), "")}},
        {"colour-map", {colour_map}},
        {"colour-map-then-update", {colour_map + update}},
        {"colour-map-split", split_at(colour_map, {1, 5, 6, 11, 700})},
        {"colour-map-65535", {ts::set_colour_map_entries(0, {}).replace(4, 2, ts::be16(65535)) + std::string(60, '\x80')}},
        {"colour-map-first-250", {ts::set_colour_map_entries(250, {grey_ramp.begin(), grey_ramp.begin() + 12})}},
        {"bells", {ts::bell() + ts::bell(), "", ts::bell() + update}},
        {"cut-text", {ts::server_cut_text("clipboard text") + update}},
        {"cut-text-4gib", {ts::server_cut_text("abc").replace(4, 4, ts::be32(0xFFFFFFFF))}},
        {"unknown-type", {update + "\x07" + update}},
        {"type-255", {"\xFF"}},
    };
    // Each session is written once for each display mode, as the same server bytes take different
    // drawing paths.
    for (const session& s : sessions) {
        for (const mode_setup& mode : modes) {
            const uint8_t setup = static_cast<uint8_t>(mode.setup | (s.reset ? ends_in_reset : 0));
            // The setup byte stands before the first record and is not a record itself, so the
            // deliveries start at offset 1.
            write_seed(folder, std::string(s.name) + "-" + mode.name,
                       std::string(1, static_cast<char>(setup)) + fuzz::encode_deliveries(s.reads));
        }
    }

    // Every encoding asked for, every F8 action typed as the updates come, the desktop resized.
    const std::string desktop_size = update_with(ts::raw_rectangle_header(0, 0, 1280, 720).replace(8, 4, ts::be32(0xFFFFFF21)), "");
    // The size fields at offset 4 become 8 x 8. Encoding 1 is CopyRect, whose data is not pixels
    // but the source position, here x 2 and y 1.
    const std::string copy = update_with(rectangle_in_encoding(1).replace(4, 4, ts::be16(8) + ts::be16(8)), ts::be16(2) + ts::be16(1));
    // Updates stand before and after the resize and the copy, so both meet a screen that was
    // already drawn, and drawing goes on afterwards.
    const deliveries resized = {update, desktop_size, update, copy, update, ts::server_cut_text("copied"), update, update};
    for (const mode_setup& mode : modes) {
        // The mode stays in the low bits: vga16 gives 1 | 0xF0 = 0xF1.
        const auto setup = static_cast<char>(mode.setup | every_action);
        write_seed(folder, std::string("actions-resized-") + mode.name, std::string(1, setup) + fuzz::encode_deliveries(resized));
    }
    // The connection closes before any message: the true-colour retry, whose server speaks again.
    const std::string init_8 = ts::server_init(320, 200, 8, "again");
    // The close record comes right after the setup byte. What follows starts from the greeting,
    // since a new connection goes through the whole handshake.
    write_seed(folder, "closed-at-once-then-true-colour",
               std::string(1, '\0') + std::string(fuzz::close_record) +
                   fuzz::encode_deliveries({ts::rfb_greeting(), ts::security_type(1), init_8, update, update}));
}

// --- capture from the libvncserver test server ------------------------------------------------

// Bytes of one server message at the front of `stream`, or nothing while it is incomplete. Knows the
// four messages of RFB 3.3 a server sends, with 8-bit Raw pixels.
std::optional<size_t> server_message_size(std::string_view stream) {
    if (stream.empty()) return std::nullopt;
    // The cast matters: where char is signed, a byte from 128 up would become a negative number
    // and spoil the sizes.
    const auto at = [&](size_t i) { return static_cast<uint8_t>(stream[i]); };
    const auto field16 = [&](size_t i) { return size_t{at(i)} << 8 | at(i + 1); };
    switch (at(0)) {
        case 0: {
            if (stream.size() < 4) return std::nullopt;
            size_t size = 4;
            // Each rectangle's header must have arrived before its size fields are read. Adding
            // the pixels may carry `size` past the end of the stream; the next header check or the
            // one after the loop then reports the message as incomplete.
            for (size_t n = field16(2); n > 0; --n) {
                if (stream.size() < size + 12) return std::nullopt;
                // One byte a pixel, without a look at the encoding: a 16 x 8 rectangle adds 12 +
                // 128 = 140.
                size += 12 + field16(size + 4) * field16(size + 6);
            }
            if (stream.size() < size) return std::nullopt;
            return size;
        }
        case 1:
            // The first test guards the count read in the second. Each colour takes 6 bytes, so a
            // full map of 256 is 6 + 1536 = 1542.
            if (stream.size() < 6 || stream.size() < 6 + 6 * field16(4)) return std::nullopt;
            return 6 + 6 * field16(4);
        case 2:
            return 1;
        case 3: {
            if (stream.size() < 8) return std::nullopt;
            // The text length is a 32-bit field, read here as two 16-bit halves.
            const size_t size = 8 + (field16(4) << 16 | field16(6));
            if (stream.size() < size) return std::nullopt;
            return size;
        }
        // The length of an unknown message cannot be told, so all that has arrived counts as one;
        // it is never 0, and the caller moves on.
        default:
            return stream.size();
    }
}

// A client connection that keeps every segment it receives.
class RecordingClient {
public:
    // When the connection fails, fd_ is left at -1, which connected() reports; check it before
    // sending or receiving.
    explicit RecordingClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RecordingClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
    // would end the tool.
    void send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Receives until `stream` holds `size` bytes; false on end of stream or a second of silence.
    bool receive_until(size_t size) {
        // The stream may end up holding more than `size`, as a whole receive is kept. The
        // one-second limit applies to each wait, not to the total.
        while (stream.size() < size) {
            pollfd wait{fd_, POLLIN, 0};
            if (::poll(&wait, 1, 1000) <= 0) return false;
            char buffer[65536];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            // Both are appended together, so the segments joined always equal `stream`;
            // cut_segments relies on this to use stream offsets.
            segments.emplace_back(buffer, static_cast<size_t>(got));
            stream.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    std::string stream;
    deliveries segments;

private:
    int fd_;
};

// The segments, cut where the stream reaches `offset`: those before it, and those after.
std::pair<deliveries, deliveries> cut_segments(const deliveries& segments, size_t offset) {
    std::pair<deliveries, deliveries> halves;
    size_t at = 0;
    for (const std::string& segment : segments) {
        // A segment that ends exactly at the offset goes whole to the first half, so no empty
        // piece arises, which would be encoded as a read that brings nothing. Segments of 12, 4
        // and 30 cut at 40 give 12, 4, 24 and 6.
        if (at + segment.size() <= offset) {
            halves.first.push_back(segment);
        } else if (at >= offset) {
            halves.second.push_back(segment);
        } else {
            halves.first.push_back(segment.substr(0, offset - at));
            halves.second.push_back(segment.substr(offset - at));
        }
        at += segment.size();
    }
    return halves;
}

// One session as Tavrel holds it: the opening, the pixel format and encodings it asks for, its
// start-up pair of requests for the mode's area, and one incremental request after each update.
bool capture(const fs::path& corpus, const mode_setup& mode, int updates) {
    ts::VncTestServerProcess server({"--width", "64", "--height", "48", "--animate", "--once"});
    if (!server.started()) return false;
    RecordingClient client(server.port());
    // Each step waits for the server's part before answering: 12 bytes of greeting, 4 of security
    // type, then ServerInit.
    if (!client.connected() || !client.receive_until(12)) return false;
    client.send("RFB 003.003\n");
    if (!client.receive_until(16)) return false;
    client.send(std::string(1, '\x01'));
    if (!client.receive_until(16 + 24)) return false;
    const auto at = [&](size_t i) { return static_cast<uint8_t>(client.stream[i]); };
    // The name length is at offset 20 of ServerInit, which starts at 16, hence bytes 36 to 39.
    // Only after reading it is the end of the opening known.
    const size_t name_length = size_t{at(36)} << 24 | size_t{at(37)} << 16 | size_t{at(38)} << 8 | at(39);
    const size_t opening_end = 16 + 24 + name_length;
    if (!client.receive_until(opening_end)) return false;

    using namespace std::string_literals;
    // The s suffix keeps the zero bytes: as a plain C string this would end at its first byte and
    // send nothing. It asks for 8-bit pixels, the one size server_message_size can measure.
    client.send("\x00\x00\x00\x00\x08\x08\x00\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\x00\x00\x00\x00"s);
    // Raw is the only encoding asked for, since server_message_size takes the data of a rectangle
    // to be width x height bytes.
    client.send("\x02\x00\x00\x01\x00\x00\x00\x00"s);
    client.send(ts::update_request_message(false, 1, 1, mode.width, mode.height));
    client.send(ts::update_request_message(true, 1, 1, mode.width, mode.height));
    size_t consumed = opening_end;
    // Only updates are counted; other messages are stepped over, and stay in the seed.
    for (int seen = 0; seen < updates;) {
        std::optional<size_t> size;
        while (!(size = server_message_size(std::string_view(client.stream).substr(consumed)))) {
            // Asking for one byte more than is held waits for at least one further segment, after
            // which the message is measured again.
            if (!client.receive_until(client.stream.size() + 1)) return false;
        }
        if (client.stream[consumed] == 0) {
            ++seen;
            client.send(ts::update_request_message(true, 1, 1, mode.width, mode.height));
        }
        // `consumed` stays on a message boundary and never passes what was received, as only
        // complete messages are added.
        consumed += *size;
    }

    const auto [opening, session] = cut_segments(client.segments, opening_end);
    const std::string name = std::string("vnc-test-server-") + mode.name;
    write_seed(corpus / "startup", name, fuzz::encode_deliveries(opening));
    // Cuts off what arrived after the last counted update, often part of a message. `consumed`
    // counts from the start of the connection and `session` from the end of the opening, hence the
    // subtraction.
    const auto [kept, unused] = cut_segments(session, consumed - opening_end);
    write_seed(corpus / "session", name, std::string(1, static_cast<char>(mode.setup)) + fuzz::encode_deliveries(kept));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    // The hand-made seeds come first, as they need no server: they are in place even when the
    // capture is skipped or fails.
    write_startup_seeds(corpus / "startup");
    write_session_seeds(corpus / "session");
    if (ts::vnc_test_server_path().empty()) {
        std::fprintf(stderr, "make_fuzz_seeds: no vnc_test_server in this build, no captured seeds\n");
        return 0;
    }
    for (const mode_setup& mode : modes) {
        // Three updates for each mode, from a fresh server each time. The first failure ends the
        // tool with status 1 and leaves the seeds written so far.
        if (!capture(corpus, mode, 3)) {
            std::fprintf(stderr, "make_fuzz_seeds: the capture for mode %s failed\n", mode.name);
            return 1;
        }
    }
    return 0;
}
