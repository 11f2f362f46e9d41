#include "pc/picture/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pc::picture {

namespace {

// The ARGB words as the byte triples libpng's RGB format wants, whatever the host's byte order.
std::vector<uint8_t> rgb_bytes(const Image& image) {
    std::vector<uint8_t> bytes;
    bytes.reserve(image.pixels.size() * 3);
    for (const uint32_t pixel : image.pixels) {
        bytes.push_back(static_cast<uint8_t>(pixel >> 16));
        bytes.push_back(static_cast<uint8_t>(pixel >> 8));
        bytes.push_back(static_cast<uint8_t>(pixel));
    }
    return bytes;
}

}  // namespace

bool write_png(const std::string& path, const Image& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        error = "no picture to write";
        return false;
    }
    const std::vector<uint8_t> bytes = rgb_bytes(image);

    // Opened here rather than by libpng, so that a file that cannot be made says why.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    errno = 0;
    const bool encoded = png_image_write_to_stdio(&png, file, 0, bytes.data(), 0, nullptr) != 0;
    // A full disk shows in the stream's error flag or at the close, with errno saying which.
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    const int close_errno = errno;
    if (encoded && flushed && closed) return true;

    if (!flushed) {
        error = std::strerror(write_errno != 0 ? write_errno : EIO);
    } else if (!closed) {
        error = std::strerror(close_errno);
    } else {
        error = png.message[0] != '\0' ? png.message : "the picture could not be encoded";
    }
    png_image_free(&png);
    std::remove(path.c_str());
    return false;
}

}  // namespace pc::picture
