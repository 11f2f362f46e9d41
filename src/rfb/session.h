#pragma once
// The state of one connection as the protocol sees it: made when the connection opens, handed by
// reference to everything that reads or draws for it, and gone with it. A reconnect, a test or a
// fuzz input makes a new one, so nothing of an earlier connection can leak into the next.

#include <cstdint>
#include <vector>

#include "rfb/display_mode.h"
#include "rfb/inflate_stream.h"
#include "rfb/overview.h"
#include "rfb/pixel_colours.h"
#include "rfb/protocol.h"
#include "rfb/protocol_version.h"
#include "rfb/receive_queue.h"
#include "rfb/view.h"

namespace rfb {

struct session {
    uint16_t handle = 0;                      // the transport's handle of the connection
    protocol_version protocol = rfb_3_3;      // the version the opening spoke

    // The display the settings stage set up, and the pixels asked for.
    display_mode mode = display_mode::none;
    int32_t screen_width = 0;   // pixels, or text cells
    int32_t screen_height = 0;
    bool true_colour = false;   // pixels are BGR233 true colour, not colour-map indices
    // The encodings SetEncodings asked for: the only ones a rectangle may come in.
    std::vector<int32_t> encodings{encoding_raw};

    // The server's framebuffer, from ServerInit (or a resize).
    uint16_t desktop_width = 0;
    uint16_t desktop_height = 0;
    byte_string desktop_name;  // from ServerInit, the bytes as the server sent them

    // Server bytes received and not yet consumed; the first is always the type of the next message.
    receive_queue receive_buffer;
    byte_string last_cut_text;  // the server's clipboard text offered last, in UTF-8
    // ZRLE's zlib stream: one for the connection, begun by its first ZRLE rectangle.
    inflate_stream zrle_stream;

    colour_map_state colour_map;
    view_state view;
    overview_state overview;
};

}  // namespace rfb
