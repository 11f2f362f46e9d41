/*
 * Supports tests that run the client against real VNC servers, from the keys that open a
 * connection to a check of what the screen shows. The screen checks work from the relay's
 * recording: the server's bytes are parsed into a painted framebuffer or colour map, and the
 * emulated machine's pixels or palette are compared with that. Mismatch functions return an empty
 * string for a match and otherwise a description of the first difference. The same recording, cut
 * into the server's original reads, can also be saved as seed files for the fuzzers.
 */
#include "servers_session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace servers {

using test_support::Rgb8;

std::string connect_keys(std::uint16_t port) { return "127.0.0.1\r" + std::to_string(port) + "\r"; }

// VNC authentication uses only the first 8 characters of a password as its key. That is why the
// 8-character prefix, and the prefix followed by other characters, count as accepted, while 7
// characters are refused.
std::vector<PasswordTry> long_password_tries() {
    const std::string password = long_password;
    return {
        {"the 12 characters", password, true},
        {"the first 8", password.substr(0, 8), true},
        {"the first 8 and 4 others", password.substr(0, 8) + "XYZW", true},
        {"the first 7", password.substr(0, 7), false},
        {"another password", "not-the-password", false},
    };
}

// The wanted rows must stand directly one after another, anywhere on the screen. With `typed` 7
// the middle row is "Password: " and seven asterisks; with no value there must be no prompt row
// between the other two.
std::string password_rows_mismatch(const std::vector<std::string>& rows, std::optional<size_t> typed,
                                   const std::string& result) {
    std::vector<std::string> want = {"Server requires password authentication."};
    if (typed) want.push_back("Password: " + std::string(*typed, '*'));
    want.push_back(result);
    if (std::search(rows.begin(), rows.end(), want.begin(), want.end()) != rows.end()) return {};
    std::string text = "no rows";
    for (const std::string& row : want) text += "\n  " + row;
    text += "\nin";
    for (const std::string& row : rows) text += "\n  " + row;
    return text;
}

// The count is tested before the deadline, so bytes already recorded succeed even with a zero
// timeout.
bool wait_for_client_bytes(const test_support::RecordingRelay& relay, size_t count, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (relay.from_client().size() < count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Keeps the high byte of the 16-bit component and scales 0..255 to the DAC's 0..63: 0xffff gives
// 63, and 0x8000 gives 128 * 63 / 255 = 31.6, rounded to 32.
std::uint8_t dac_component(std::uint16_t component) {
    return static_cast<std::uint8_t>(std::lround((component >> 8) * 63.0 / 255.0));
}

// Scaling back to 8 bits cannot restore what the 6-bit DAC lost: 128 is stored as 32 and comes
// back as 130. Comparisons with a server's 8-bit colours therefore need a tolerance.
Rgb8 shown(const pc::Rgb6& dac) {
    const auto eight = [](std::uint8_t six) { return static_cast<std::uint8_t>(std::lround(six * 255.0 / 63.0)); };
    return {eight(dac.red), eight(dac.green), eight(dac.blue)};
}

Rgb8 shown_at(const pc::Machine& machine, int x, int y) {
    return shown(machine.vga().palette()[machine.vga().pixel(x, y)]);
}

// Each component is judged on its own, and a difference equal to the tolerance still passes.
bool close_to(Rgb8 a, Rgb8 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Compares only the entries that both sides have, so an empty map matches any palette.
std::string palette_mismatch(const pc::Machine& machine, const test_support::ServerColourMap& map) {
    const pc::Palette& palette = machine.vga().palette();
    for (size_t i = 0; i < map.entries.size() && i < palette.size(); ++i) {
        const test_support::Rgb16& entry = map.entries[i];
        const pc::Rgb6 want{dac_component(entry.r), dac_component(entry.g), dac_component(entry.b)};
        if (!(palette[i] == want)) {
            std::ostringstream out;
            out << "palette entry " << i << " is (" << int{palette[i].red} << ", " << int{palette[i].green} << ", "
                << int{palette[i].blue} << "), the server's " << entry << " gives (" << int{want.red} << ", "
                << int{want.green} << ", " << int{want.blue} << ")";
            return out.str();
        }
    }
    return {};
}

std::string screen_mismatch(const pc::Machine& machine, const test_support::PaintedFramebuffer& painted,
                            size_t* compared) {
    // Stays 0 when nothing painted lies within the screen. The result is then empty too, so a
    // caller must look at the count before taking it as a match.
    size_t checked = 0;
    std::ostringstream out;
    // Starts the message with the server pixel at fault. Text in `out` is also the sign that a
    // mismatch was found, which ends the outer loops.
    const auto where = [&](int x, int y) -> std::ostringstream& {
        out << "server pixel (" << x << ", " << y << "), index " << int{painted.at(x, y)} << ": ";
        return out;
    };
    const pc::Vga& vga = machine.vga();
    if (vga.mode() == pc::VideoMode::text) {
        const pc::TextScreen& text = machine.text();
        // The text screen counts its cells from 1; text cell (x, y) from 0 shows server pixel (x, y).
        for (int row = 1; row <= text.rows(); ++row) {
            for (int column = 1; column <= pc::TextScreen::columns; ++column) {
                const int x = column - 1, y = row - 1;
                // Pixels that no update has painted have no known value, so they are neither
                // compared nor counted.
                if (x >= painted.width || y >= painted.height || !painted.painted_at(x, y)) continue;
                ++checked;
                const pc::Cell cell = text.cell(row, column);
                // Brings index 0..255 down to attribute 0..15, dropping the remainder: 100 gives
                // 5. Character 219 is the solid block, so the whole cell shows the attribute's
                // foreground colour.
                const int want = painted.at(x, y) / 17;
                if (cell.character != 219 || cell.attribute != want) {
                    where(x, y) << "cell (" << row << ", " << column << ") holds character " << int{cell.character}
                                << " in attribute " << int{cell.attribute} << ", want 219 in " << want;
                    break;
                }
            }
            if (!out.str().empty()) break;
        }
    } else {
        const bool sixteen = vga.mode() == pc::VideoMode::mode12;
        for (int row = 0; row < vga.height() && out.str().empty(); ++row) {
            for (int column = 0; column < vga.width(); ++column) {
                const int x = column, y = row;
                if (x >= painted.width || y >= painted.height || !painted.painted_at(x, y)) continue;
                ++checked;
                const int index = painted.at(x, y);
                // Mode 12h has 16 colours, so the index is scaled to 0..15 and rounded to the
                // nearest: 100 / 17 = 5.88 gives 6. Otherwise the pixel must equal the index
                // itself.
                const int want = sixteen ? static_cast<int>(std::lround(index / 17.0)) : index;
                if (vga.pixel(column, row) != want) {
                    where(x, y) << "screen (" << column << ", " << row << ") is " << int{vga.pixel(column, row)}
                                << ", want " << want;
                    break;
                }
            }
        }
    }
    if (compared) *compared = checked;
    return out.str();
}

// The screen can lag behind the recorded bytes, so a mismatch only means trying again until the
// timeout. `mismatch` keeps the result of the last try; `compared` is left untouched until an
// update has been parsed.
bool wait_for_screen_to_match(test_support::LiveSession& session, const test_support::RecordingRelay& relay,
                              std::chrono::milliseconds timeout, std::string& mismatch, size_t& compared) {
    auto last_try = std::chrono::steady_clock::time_point{};
    mismatch = "no update came";
    return session.wait_until(
        [&](const pc::Machine& machine) {
            const auto now = std::chrono::steady_clock::now();
            // Each try parses the whole recording from its start, so tries are kept at least 50 ms
            // apart.
            if (now - last_try < std::chrono::milliseconds(50)) return false;
            last_try = now;
            test_support::PaintedFramebuffer painted;
            if (test_support::parse_server_stream(relay.from_server(), &painted).updates.empty()) return false;
            mismatch = screen_mismatch(machine, painted, &compared);
            // Requiring a compared pixel keeps an update that painted nothing on the visible
            // screen from passing.
            return mismatch.empty() && compared > 0;
        },
        timeout);
}

// A later call in the same test replaces the recorded property, as the key is the same; the
// printed lines all remain.
void observe(std::string_view server, const std::string& what) {
    std::cout << "OBSERVED " << server << ": " << what << std::endl;
    ::testing::Test::RecordProperty("observed", std::string(server) + ": " + what);
}

size_t updates_in(const std::string& bytes) { return test_support::parse_server_stream(bytes).updates.size(); }

namespace {

// The records of fuzz/delivery_script.h: n (1 to 254) and n bytes, or 255, two length bytes and
// that many bytes, one record a read.
std::string delivery_records(const std::vector<std::string>& deliveries) {
    std::string out;
    for (const std::string& delivery : deliveries) {
        if (delivery.empty()) out += '\0';
        for (size_t at = 0; at < delivery.size();) {
            // Two length bytes hold at most 65535, so a longer delivery is spread over several
            // records.
            const size_t n = std::min<size_t>(delivery.size() - at, 65535);
            if (n <= 254) {
                out += static_cast<char>(n);
            } else {
                // The length follows with its high byte first: 300 bytes are written as ff 01 2c.
                // A length of 255 needs this form too, since 255 as a first byte is the marker.
                out += '\xff';
                out += static_cast<char>(n >> 8);
                out += static_cast<char>(n & 0xff);
            }
            out.append(delivery, at, n);
            at += n;
        }
    }
    return out;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

namespace {

// The server's reads cut where its opening ends: those of the start-up, and those of the session
// (none when the server ended the connection before a ServerInit).
std::pair<std::vector<std::string>, std::vector<std::string>> split_reads(const test_support::RecordingRelay& relay) {
    const std::string all = relay.from_server();
    size_t opening = test_support::parse_server_stream(all).opening_size;
    // Without a complete opening, everything recorded counts as start-up.
    if (opening == 0) opening = all.size();
    std::vector<std::string> startup, session;
    size_t at = 0;
    for (const auto& segment : relay.server_segments()) {
        const std::string& bytes = segment.bytes;
        if (at >= opening) {
            session.push_back(bytes);
        } else if (at + bytes.size() <= opening) {
            startup.push_back(bytes);
        } else {
            // This read spans the boundary and is cut in two. With an opening of 100 bytes and
            // reads of 60 and 70, the second gives 40 bytes to the start-up and 30 to the session.
            startup.push_back(bytes.substr(0, opening - at));
            session.push_back(bytes.substr(opening - at));
        }
        at += bytes.size();
    }
    return {startup, session};
}

// An unset or empty variable gives null, which turns saving off.
const char* seed_folder() {
    const char* folder = std::getenv("TAVREL_SAVE_SEEDS");
    return folder && *folder ? folder : nullptr;
}

}  // namespace

// Also works for a refused connection, whose whole recording goes into the seed.
void save_startup_fuzz_seed(const test_support::RecordingRelay& relay, const std::string& name) {
    const char* folder = seed_folder();
    if (!folder || relay.from_server().empty()) return;
    write_file(std::filesystem::path(folder) / "startup_fuzzer" / name, delivery_records(split_reads(relay).first));
}

// Needs a complete opening, since without one there is no session part to save; in that case
// neither file is written.
void save_fuzz_seeds(const test_support::RecordingRelay& relay, const std::string& name) {
    const char* folder = seed_folder();
    if (!folder || test_support::parse_server_stream(relay.from_server()).opening_size == 0) return;
    const auto [startup, session] = split_reads(relay);
    write_file(std::filesystem::path(folder) / "startup_fuzzer" / name, delivery_records(startup));
    // The session target's first byte chooses mode key 1 and an end by the server's close.
    std::string session_seed(1, '\0');
    session_seed += delivery_records(session);
    write_file(std::filesystem::path(folder) / "session_fuzzer" / name, session_seed);
}

}  // namespace servers
