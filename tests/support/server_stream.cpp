/*
 * Decodes the bytes an RFB server sent, held in one string, into a ServerStream, and can repaint
 * the framebuffer a client would hold. The two entry points differ in the security handshake; both
 * continue in parse_from_server_init(), which calls read_message() until a message is cut off or
 * unknown. A Reader moves through the string, and a message after the opening that does not
 * complete puts it back where that message began. A cut or refused stream is no error: the caller
 * gets what was read up to there.
 */
#include "support/server_stream.h"

#include <algorithm>

namespace test_support {

namespace {

// The reads do no checking, so callers ask has() for the length first. at_ must not pass the end,
// or the subtraction in has() would wrap round and promise bytes that are not there. The string is
// held by reference and must outlive the reader.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool has(size_t n) const { return bytes_.size() - at_ >= n; }
    std::uint8_t u8() { return static_cast<std::uint8_t>(bytes_[at_++]); }
    std::uint16_t u16() {
        // The high byte gets its own statement because the operands of | may be evaluated in
        // either order. Bytes 0x01 0x2C give 300.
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
    // Takes an offset in the whole string and leaves the position alone, so painting can go back
    // to data already passed.
    std::uint8_t byte_at(size_t offset) const { return static_cast<std::uint8_t>(bytes_[offset]); }
    size_t at() const { return at_; }
    void rewind(size_t to) { at_ = to; }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

constexpr std::int32_t encoding_raw = 0, encoding_copy_rect = 1, encoding_rre = 2, encoding_hextile = 5,
                       encoding_zrle = 16, encoding_desktop_size = -223;

// `cut` means the data ends early; `unknown` means an encoding whose length cannot be told here,
// so nothing after it can be found either.
enum class RectangleEnd { whole, cut, unknown };

// Hextile's tiles, of one-byte pixels: each a subencoding byte, then raw pixels, or a background,
// a foreground and subrectangles, as its bits say.
RectangleEnd skip_hextile(Reader& in, const ServerRectangle& r) {
    for (size_t y = 0; y < r.height; y += 16) {
        for (size_t x = 0; x < r.width; x += 16) {
            // Tiles at the right and bottom edges can be smaller: a rectangle 20 wide and 16 high
            // has one tile of 256 pixels and one of 64.
            const size_t tile_pixels = std::min<size_t>(16, r.width - x) * std::min<size_t>(16, r.height - y);
            if (!in.has(1)) return RectangleEnd::cut;
            const std::uint8_t mask = in.u8();
            if (mask & 1) {  // raw
                if (!in.has(tile_pixels)) return RectangleEnd::cut;
                in.skip(tile_pixels);
                continue;
            }
            const size_t colours = ((mask & 2) ? 1 : 0) + ((mask & 4) ? 1 : 0);
            if (!in.has(colours)) return RectangleEnd::cut;
            in.skip(colours);
            if (mask & 8) {  // subrectangles, each with its colour when bit 4 says so
                if (!in.has(1)) return RectangleEnd::cut;
                // Position and size take a byte each, the colour one more: 5 subrectangles take 15
                // bytes with colours and 10 without.
                const size_t bytes = size_t{in.u8()} * ((mask & 16) ? 3 : 2);
                if (!in.has(bytes)) return RectangleEnd::cut;
                in.skip(bytes);
            }
        }
    }
    return RectangleEnd::whole;
}

// Moves past a rectangle's data (a CopyRect's source goes into `r`); `cut` when the bytes end
// inside it (the reader is then anywhere).
RectangleEnd skip_rectangle_data(Reader& in, ServerRectangle& r) {
    const auto skip = [&in](size_t n) {
        if (!in.has(n)) return RectangleEnd::cut;
        in.skip(n);
        return RectangleEnd::whole;
    };
    switch (r.encoding) {
        case encoding_raw:
            // Widened first, because two 16-bit sides multiplied as int could overflow. One byte a
            // pixel is assumed here, as in RRE and Hextile.
            return skip(size_t{r.width} * r.height);
        case encoding_copy_rect:
            if (!in.has(4)) return RectangleEnd::cut;
            r.source_x = in.u16();
            r.source_y = in.u16();
            return RectangleEnd::whole;
        case encoding_rre: {  // count, background, then a pixel and x, y, w, h a subrectangle
            if (!in.has(4)) return RectangleEnd::cut;
            const size_t count = in.u32();
            // One background byte, then 9 bytes a subrectangle (a pixel and four 16-bit numbers):
            // a count of 2 skips 19.
            return skip(1 + count * 9);
        }
        case encoding_hextile:
            return skip_hextile(in, r);
        case encoding_zrle: {  // a length, then that much zlib data
            if (!in.has(4)) return RectangleEnd::cut;
            return skip(in.u32());
        }
        case encoding_desktop_size:
            return RectangleEnd::whole;
        default:
            return RectangleEnd::unknown;
    }
}

// Paints one rectangle of a whole update: Raw from its pixels, CopyRect from the framebuffer as it
// was before it; those of other encodings become unknown.
void paint_rectangle(const Reader& in, const ServerRectangle& r, size_t data_at, PaintedFramebuffer& paint) {
    if (r.encoding == encoding_desktop_size) return;
    const auto fb_width = static_cast<size_t>(paint.width), fb_height = static_cast<size_t>(paint.height);
    const auto inside = [&](size_t x, size_t y) { return x < fb_width && y < fb_height; };
    if (r.encoding == encoding_copy_rect) {
        // Source and target may overlap, so the copy reads from a snapshot; otherwise a shift to
        // the right by one column would smear the first pixel along the row. Taken per rectangle,
        // the snapshot includes what earlier rectangles of the same update painted.
        const std::vector<std::uint8_t> before = paint.pixels;
        const std::vector<bool> known = paint.painted;
        for (size_t row = 0; row < r.height; ++row) {
            for (size_t column = 0; column < r.width; ++column) {
                const size_t from_x = r.source_x + column, from_y = r.source_y + row;
                const size_t to_x = r.x + column, to_y = r.y + row;
                if (!inside(to_x, to_y)) continue;
                const size_t to = to_y * fb_width + to_x;
                const bool source_known = inside(from_x, from_y) && known[from_y * fb_width + from_x];
                paint.pixels[to] = source_known ? before[from_y * fb_width + from_x] : 0;
                paint.painted[to] = source_known;
            }
        }
        return;
    }
    for (size_t row = 0; row < r.height; ++row) {
        for (size_t column = 0; column < r.width; ++column) {
            if (!inside(r.x + column, r.y + row)) continue;
            const size_t to = (r.y + row) * fb_width + r.x + column;
            if (r.encoding == encoding_raw) {
                // The offset counts the rectangle's full width, so pixels clipped at the
                // framebuffer's edge are passed over and the next row still starts at its own
                // first byte.
                paint.pixels[to] = in.byte_at(data_at + row * r.width + column);
                paint.painted[to] = true;
            } else {
                paint.painted[to] = false;
            }
        }
    }
}

// One server message after the opening; false when it is cut off or unknown (the reader is then
// back where the message began).
bool read_message(Reader& in, ServerStream& stream, PaintedFramebuffer* paint) {
    const size_t start = in.at();
    if (!in.has(1)) return false;
    const std::uint8_t type = in.u8();
    switch (type) {
        case 0: {  // FramebufferUpdate
            if (!in.has(3)) break;
            in.skip(1);
            ServerUpdate update;
            update.rectangles = in.u16();
            std::vector<size_t> data_at;  // of each rectangle
            for (size_t r = 0; r < update.rectangles; ++r) {
                if (!in.has(12)) {
                    // Returns directly, since a break would leave just the loop over the
                    // rectangles and go on to paint and store a partial update.
                    in.rewind(start);
                    return false;
                }
                ServerRectangle header;
                header.x = in.u16();
                header.y = in.u16();
                header.width = in.u16();
                header.height = in.u16();
                header.encoding = static_cast<std::int32_t>(in.u32());
                data_at.push_back(in.at());
                const RectangleEnd end = skip_rectangle_data(in, header);
                if (end == RectangleEnd::cut) {
                    in.rewind(start);
                    return false;
                }
                if (end == RectangleEnd::unknown) {
                    stream.stray_encoding = header.encoding;
                    in.rewind(start);
                    return false;
                }
                // DesktopSize carries a new framebuffer size in its width and height, not an area
                // that was drawn.
                if (header.encoding != encoding_desktop_size) update.pixels += size_t{header.width} * header.height;
                update.headers.push_back(header);
            }
            // Painted only once the whole update is there, as a client shows it when it is done.
            if (paint) {
                for (size_t r = 0; r < update.headers.size(); ++r) paint_rectangle(in, update.headers[r], data_at[r], *paint);
            }
            update.start_offset = start;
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
    // The shared way out for a message whose body is short or whose type is unknown; no part of it
    // has reached the stream's lists.
    in.rewind(start);
    return false;
}

// ServerInit and the messages after it.
ServerStream parse_from_server_init(Reader& in, ServerStream stream, PaintedFramebuffer* paint) {
    // Two bytes each for width and height, 16 of pixel format and 4 for the name's length make 24.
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
    // The caller's framebuffer is reset once the opening is whole; if the bytes end before that,
    // it is left as it was.
    if (paint) {
        *paint = {stream.width, stream.height, {}, {}};
        const size_t size = size_t{stream.width} * stream.height;
        paint->pixels.assign(size, 0);
        paint->painted.assign(size, false);
    }
    // A message that is read moves the position on by at least one byte, so the loop ends.
    while (read_message(in, stream, paint)) {
    }
    return stream;
}

}  // namespace

size_t ServerUpdate::count_of(std::int32_t encoding) const {
    return static_cast<size_t>(std::count_if(headers.begin(), headers.end(),
                                             [encoding](const ServerRectangle& r) { return r.encoding == encoding; }));
}

// Counts over complete updates, since read_message() stores no others.
size_t ServerStream::rectangles_in(std::int32_t encoding) const {
    size_t count = 0;
    for (const ServerUpdate& update : updates) count += update.count_of(encoding);
    return count;
}

ServerStream parse_server_stream(const std::string& bytes, PaintedFramebuffer* paint) {
    ServerStream stream;
    Reader in(bytes);
    if (!in.has(12)) return stream;
    // The 12 bytes "RFB 003.003" and a newline give "003.003".
    stream.version = in.take(12).substr(4, 7);
    if (!in.has(4)) return stream;
    stream.security_type = in.u32();
    // Type 2 has a 16-byte challenge and a result before ServerInit; type 1 goes straight on, with
    // no result. The client's reply to the challenge travels the other way, so it is not in these
    // bytes.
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
    // The server's bytes do not show which type the client chose, so type 1 is taken as chosen
    // when it is offered. An empty list ends here too.
    if (std::find(stream.security_types.begin(), stream.security_types.end(), 1) == stream.security_types.end()) {
        return stream;
    }
    stream.security_type = 1;
    // Unlike in parse_server_stream(), a result follows type 1 as well.
    if (!in.has(4)) return stream;
    stream.security_result = in.u32();
    if (stream.security_result != 0) return stream;
    return parse_from_server_init(in, std::move(stream), paint);
}

}  // namespace test_support
