#include "support/server_stream.h"

#include <algorithm>

namespace test_support {

namespace {

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool has(size_t n) const { return bytes_.size() - at_ >= n; }
    std::uint8_t u8() { return static_cast<std::uint8_t>(bytes_[at_++]); }
    std::uint16_t u16() {
        const std::uint16_t high = u8();
        return static_cast<std::uint16_t>(high << 8 | u8());
    }
    std::uint32_t u32() {
        const std::uint32_t high = u16();
        return high << 16 | u16();
    }
    std::string take(size_t n) {
        std::string part = bytes_.substr(at_, n);
        at_ += n;
        return part;
    }
    void skip(size_t n) { at_ += n; }
    std::uint8_t byte_at(size_t offset) const { return static_cast<std::uint8_t>(bytes_[offset]); }
    size_t at() const { return at_; }
    void rewind(size_t to) { at_ = to; }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

// One server message after the opening; false when it is cut off or unknown (the reader is then
// back where the message began).
bool read_message(Reader& in, ServerStream& stream, PaintedFramebuffer* paint) {
    const size_t start = in.at();
    if (!in.has(1)) return false;
    const std::uint8_t type = in.u8();
    switch (type) {
        case 0: {  // FramebufferUpdate, Raw rectangles of one byte a pixel
            if (!in.has(3)) break;
            in.skip(1);
            ServerUpdate update;
            update.rectangles = in.u16();
            struct Rectangle {
                size_t x, y, width, height, pixels_at;
            };
            std::vector<Rectangle> rectangles;
            for (size_t r = 0; r < update.rectangles; ++r) {
                if (!in.has(12)) {
                    in.rewind(start);
                    return false;
                }
                const size_t x = in.u16(), y = in.u16(), width = in.u16(), height = in.u16();
                in.skip(4);
                if (!in.has(width * height)) {
                    in.rewind(start);
                    return false;
                }
                rectangles.push_back({x, y, width, height, in.at()});
                in.skip(width * height);
                update.pixels += width * height;
            }
            // Painted only once the whole update is there, as a client shows it when it is done.
            if (paint) {
                const auto fb_width = static_cast<size_t>(paint->width), fb_height = static_cast<size_t>(paint->height);
                for (const Rectangle& r : rectangles) {
                    for (size_t row = 0; row < r.height && r.y + row < fb_height; ++row) {
                        for (size_t column = 0; column < r.width && r.x + column < fb_width; ++column) {
                            const size_t to = (r.y + row) * fb_width + r.x + column;
                            paint->pixels[to] = in.byte_at(r.pixels_at + row * r.width + column);
                            paint->painted[to] = true;
                        }
                    }
                }
            }
            update.end_offset = in.at();
            stream.updates.push_back(update);
            return true;
        }
        case 1: {  // SetColourMapEntries
            if (!in.has(5)) break;
            in.skip(1);
            ServerColourMap map;
            map.first_colour = in.u16();
            const size_t count = in.u16();
            if (!in.has(6 * count)) break;
            for (size_t i = 0; i < count; ++i) {
                Rgb16 entry;
                entry.r = in.u16();
                entry.g = in.u16();
                entry.b = in.u16();
                map.entries.push_back(entry);
            }
            stream.colour_maps.push_back(std::move(map));
            return true;
        }
        case 2:  // Bell
            ++stream.bells;
            return true;
        case 3: {  // ServerCutText
            if (!in.has(7)) break;
            in.skip(3);
            const size_t length = in.u32();
            if (!in.has(length)) break;
            stream.cut_texts.push_back(in.take(length));
            return true;
        }
        default:
            stream.stray_type = type;
            break;
    }
    in.rewind(start);
    return false;
}

// ServerInit and the messages after it.
ServerStream parse_from_server_init(Reader& in, ServerStream stream, PaintedFramebuffer* paint) {
    if (!in.has(24)) return stream;
    stream.width = in.u16();
    stream.height = in.u16();
    stream.bits_per_pixel = in.u8();
    stream.depth = in.u8();
    in.skip(1);
    stream.true_colour = in.u8() != 0;
    in.skip(12);
    const size_t name_length = in.u32();
    if (!in.has(name_length)) return stream;
    stream.name = in.take(name_length);
    stream.opening_size = in.at();
    if (paint) {
        *paint = {stream.width, stream.height, {}, {}};
        const size_t size = size_t{stream.width} * stream.height;
        paint->pixels.assign(size, 0);
        paint->painted.assign(size, false);
    }
    while (read_message(in, stream, paint)) {
    }
    return stream;
}

}  // namespace

ServerStream parse_server_stream(const std::string& bytes, PaintedFramebuffer* paint) {
    ServerStream stream;
    Reader in(bytes);
    if (!in.has(12)) return stream;
    stream.version = in.take(12).substr(4, 7);
    if (!in.has(4)) return stream;
    stream.security_type = in.u32();
    if (stream.security_type == 2) {
        if (!in.has(16)) return stream;
        stream.challenge = in.take(16);
        if (!in.has(4)) return stream;
        stream.security_result = in.u32();
        if (*stream.security_result != 0) return stream;
    } else if (stream.security_type != 1) {
        return stream;
    }
    return parse_from_server_init(in, std::move(stream), paint);
}

ServerStream parse_server_stream_38(const std::string& bytes, PaintedFramebuffer* paint) {
    ServerStream stream;
    Reader in(bytes);
    if (!in.has(12)) return stream;
    stream.version = in.take(12).substr(4, 7);
    if (!in.has(1)) return stream;
    const size_t count = in.u8();
    if (!in.has(count)) return stream;
    for (size_t i = 0; i < count; ++i) stream.security_types.push_back(in.u8());
    if (std::find(stream.security_types.begin(), stream.security_types.end(), 1) == stream.security_types.end()) {
        return stream;
    }
    stream.security_type = 1;
    if (!in.has(4)) return stream;
    stream.security_result = in.u32();
    if (stream.security_result != 0) return stream;
    return parse_from_server_init(in, std::move(stream), paint);
}

}  // namespace test_support
