#pragma once
// The RFB protocol's numbers, written once: message types both ways, encodings, security types,
// the sizes of the fixed parts of messages, and the pixel formats this viewer asks for.

#include <cstddef>
#include <cstdint>

namespace rfb {

// --- server to client message types ---------------------------------------------------------
inline constexpr uint8_t msg_framebuffer_update = 0;
inline constexpr uint8_t msg_set_colour_map_entries = 1;
inline constexpr uint8_t msg_bell = 2;
inline constexpr uint8_t msg_server_cut_text = 3;

// --- client to server message types ---------------------------------------------------------
inline constexpr uint8_t msg_set_pixel_format = 0;
inline constexpr uint8_t msg_set_encodings = 2;
inline constexpr uint8_t msg_framebuffer_update_request = 3;
inline constexpr uint8_t msg_key_event = 4;
inline constexpr uint8_t msg_pointer_event = 5;
inline constexpr uint8_t msg_client_cut_text = 6;

// --- encodings of a rectangle (pseudo-encodings are negative) -------------------------------
inline constexpr int32_t encoding_raw = 0;
inline constexpr int32_t encoding_copy_rect = 1;
inline constexpr int32_t encoding_rre = 2;
inline constexpr int32_t encoding_hextile = 5;
inline constexpr int32_t encoding_zrle = 16;
inline constexpr int32_t encoding_desktop_size = -223;

// --- security types ---------------------------------------------------------------------------
inline constexpr uint8_t security_invalid = 0;    // a connection-failed notice follows
inline constexpr uint8_t security_none = 1;
inline constexpr uint8_t security_vnc_auth = 2;

// --- sizes of the fixed parts of messages, in bytes ------------------------------------------
inline constexpr size_t protocol_version_size = 12;        // "RFB xxx.yyy\n"
inline constexpr size_t security_type_size = 4;            // 3.3: a 32-bit type
inline constexpr size_t server_init_size = 24;             // everything before the name
inline constexpr size_t framebuffer_update_header_size = 4;
inline constexpr size_t rectangle_header_size = 12;
inline constexpr size_t colour_map_header_size = 6;
inline constexpr size_t colour_map_entry_size = 6;
inline constexpr size_t cut_text_header_size = 8;

// A pixel format as SetPixelFormat and ServerInit carry it.
struct pixel_format {
    uint8_t bits_per_pixel = 8;
    uint8_t depth = 8;
    bool big_endian = false;
    bool true_colour = false;
    uint16_t red_max = 0;
    uint16_t green_max = 0;
    uint16_t blue_max = 0;
    uint8_t red_shift = 0;
    uint8_t green_shift = 0;
    uint8_t blue_shift = 0;
    bool operator==(const pixel_format&) const = default;
};

// 8 bits a pixel, each an index into the server's colour map. The maxima mean nothing without
// true colour but are sent as 255 all the same, as the viewer always has.
inline constexpr pixel_format colour_mapped_8{8, 8, false, false, 255, 255, 255, 0, 0, 0};
// 8 bits a pixel of true colour, BGR233: red in bits 0-2, green in 3-5, blue in 6-7. What servers
// that have no colour maps serve.
inline constexpr pixel_format bgr233{8, 8, false, true, 7, 7, 3, 0, 3, 6};

}  // namespace rfb
