/*
 * Turns the bytes of a binary PPM into a vector of RGB pixels. read_ppm loads a whole file into
 * memory and hands it to parse_ppm, which reads the three header numbers through a shared cursor
 * and then copies the pixels from where the cursor stopped. Failures come back as an empty
 * optional with a reason, to which read_ppm adds the path.
 */
#include "support/ppm_picture.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace test_support {

namespace {

// The next number of the header from `at` on, past white space and # comments; -1 when none.
long header_number(const std::string& bytes, size_t& at) {
    for (;;) {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        if (at < bytes.size() && bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n') ++at;
            continue;
        }
        break;
    }
    long value = -1;
    // Stops once the value has seven digits, so it cannot overflow: 12345678 gives 1234567 and
    // leaves the 8 for the next call.
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) && value < 1000000) {
        value = (value < 0 ? 0 : value * 10) + (bytes[at] - '0');
        ++at;
    }
    return value;
}

}  // namespace

std::optional<RgbPicture> parse_ppm(const std::string& bytes, std::string& why) {
    if (bytes.compare(0, 2, "P6") != 0) {
        why = "not a binary PPM (P6) picture";
        return std::nullopt;
    }
    size_t at = 2;
    // The declarators are initialised from left to right, so each call goes on where the last one
    // left the cursor.
    const long width = header_number(bytes, at), height = header_number(bytes, at), maximum = header_number(bytes, at);
    if (width <= 0 || height <= 0 || maximum != 255 || at >= bytes.size()) {
        why = "a PPM header this reader does not take (" + std::to_string(width) + "x" + std::to_string(height) +
              ", maximum " + std::to_string(maximum) + ")";
        return std::nullopt;
    }
    ++at;  // the one white-space byte before the pixels
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A 2x1 picture needs 6 bytes here; bytes after the last pixel are ignored.
    if (bytes.size() - at < 3 * count) {
        why = "the PPM picture is cut short";
        return std::nullopt;
    }
    RgbPicture picture{static_cast<int>(width), static_cast<int>(height), {}};
    picture.pixels.reserve(count);
    for (size_t i = 0; i < count; ++i, at += 3) {
        picture.pixels.push_back({static_cast<std::uint8_t>(bytes[at]), static_cast<std::uint8_t>(bytes[at + 1]),
                                  static_cast<std::uint8_t>(bytes[at + 2])});
    }
    return picture;
}

std::optional<RgbPicture> read_ppm(const std::string& path, std::string& why) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const auto picture = parse_ppm(bytes.str(), why);
    if (!picture) why = path + ": " + why;
    return picture;
}

}  // namespace test_support
