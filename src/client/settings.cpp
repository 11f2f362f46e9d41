#include "client/settings.h"

#include "client/client_state.h"
#include "client/colour_fallback.h"
#include "client/display_modes.h"
#include "input/mouse.h"
#include "platform/platform.h"
#include "rfb/client_messages.h"
#include "rfb/decoders/decoders.h"
#include "rfb/protocol.h"
#include "rfb/receive_buffer.h"
#include "rfb/true_colour.h"
#include "rfb/update_requests.h"
#include "transport/transport.h"

namespace client {

namespace {

constexpr char key_escape = 27;
constexpr uint8_t solid_block = 219;

void check_for_mouse() {
    platform::print_text("Checking for mouse... ");
    if (input::mouse_reset() != 0) {
        platform::print_line("found!");
        control.mouse_present = 1;
    } else {
        platform::print_line("not present!");
        control.mouse_present = 0;
    }
}

void print_menu() {
    platform::print_line("Okay, ready to begin interactive mode!");
    platform::print_line("");
    platform::print_line("Choose a video mode to continue:");
    platform::print_line("1) 320x200 256-color (VGA)");
    platform::print_line("2) 640x480 16-color (SLOWWW, wrong colors, and just plain EXPERIMENTAL!!)");
    platform::print_line("3) 80x50 16-color text mode (even more experimental!)");
    platform::print_line("Press escape to disconnect and exit.");
}

// The mode whose menu key this is, or nullptr.
const display_mode_info* mode_of_key(char key) {
    for (const display_mode_info& choice : display_modes) {
        if (key == choice.menu_key) return &choice;
    }
    return nullptr;
}

// Waits for 1, 2, 3 or Escape; every other key, extended ones included, is ignored. Escape closes
// the connection and ends the program with the menu left on the screen. A key given beforehand
// (--mode) is taken as if pressed, and no key is read. A server that drops the connection while
// the menu waits, in answer to colour-mapped pixels, is tried again in true colour.
const display_mode_info& wait_for_display_choice(char given_key) {
    if (const display_mode_info* given = mode_of_key(given_key)) return *given;
    for (;;) {
        check_for_colour_map_refusal(0);
        if (platform::input_ended()) {
            platform::print_line("The input ended before a display mode was chosen (--mode chooses one).");
            transport::tcp_close(control.connection_handle);
            platform::end_program(exit_failure);
        }
        const byte_string key = platform::read_key();
        if (key.empty()) platform::release_time_slice();
        if (key.size() != 1) continue;  // nothing pressed, or an extended key
        if (key[0] == key_escape) {
            transport::tcp_close(control.connection_handle);
            platform::end_program(exit_normal);
        }
        if (const display_mode_info* chosen = mode_of_key(key[0])) return *chosen;
    }
}

// Text mode shows each server pixel as one block character recoloured in place, so every cell
// starts as a block in the default colours. The last block leaves the cursor on the bottom row
// (nothing more is printed), so the screen does not scroll.
void fill_with_blocks() {
    platform::locate(1, 1, 0);
    const byte_string row(80, static_cast<char>(solid_block));
    for (int i = 0; i < 50; ++i) platform::print_text(row);
}

// The pixel format: colour-map indices, or BGR233 true colour when asked for.
void request_pixel_format(bool true_colour) {
    control.true_colour = true_colour;
    control.colour_map_asked = !true_colour;
    if (true_colour) {
        platform::print_line("Sending request for 8-bit true colour (BGR233).");
        transport::tcp_write(control.connection_handle, rfb::set_pixel_format_message(rfb::bgr233));
    } else {
        platform::print_line("Sending request for bit depth of 8 bpp.");
        transport::tcp_write(control.connection_handle, rfb::set_pixel_format_message(rfb::colour_mapped_8));
    }
}

// The encodings the command line names, in its order, or Raw alone announced as the viewer always
// has. They are the only ones the session then accepts.
void request_encodings(const options& command_line) {
    if (command_line.encodings.empty()) {
        control.encodings = {rfb::encoding_raw};
        platform::print_line("Sending request for RAW encoding type.");
    } else {
        control.encodings = command_line.encodings;
        byte_string line = "Sending request for encodings: ";
        for (size_t i = 0; i < control.encodings.size(); ++i) {
            line += rfb::find_decoder(control.encodings[i])->name;
            line += i + 1 < control.encodings.size() ? ", " : ".";
        }
        platform::print_line(line);
    }
    transport::tcp_write(control.connection_handle, rfb::set_encodings_message(control.encodings));
}

// In true colour the 256-colour palette holds the 256 BGR233 colours; a colour map has its own.
void load_true_colour_palette() {
    for (int pixel = 0; pixel < 256; ++pixel) {
        const dac_colour colour = rfb::bgr233_dac_colour(static_cast<uint8_t>(pixel));
        platform::set_palette(pixel, colour.red, colour.green, colour.blue);
    }
}

}  // namespace

void choose_settings(const options& command_line, int16_t chosen_mode) {
    request_pixel_format(control.ask_true_colour);
    request_encodings(command_line);
    platform::print_line("");

    check_for_mouse();
    print_menu();
    const display_mode_info* chosen = find_display_mode(chosen_mode);
    set_up_display(chosen ? *chosen : wait_for_display_choice(command_line.display_mode_key));
    platform::clear_screen();
    if (control.display_mode == mode_text) fill_with_blocks();
    if (control.display_mode == mode_vga256 && control.true_colour) load_true_colour_palette();

    // Driver units are twice the screen's width; the limits are set, and the driver's own pointer
    // hidden, whether or not a mouse answered (without a driver the calls do nothing).
    input::mouse_set_range(static_cast<int16_t>(2 * control.screen_width), control.screen_height);
    input::mouse_hide();

    control.view_offset_x = 1;
    control.view_offset_y = 1;

    rfb::request_full_update();
    rfb::request_incremental_update();

    // The main loop starts from what the start-up received beyond ServerInit, if anything, and a
    // connection of its own has a ZRLE stream of its own.
    rfb::session.receive_buffer.clear();
    rfb::session.zrle_stream = {};
    rfb::session.receive_buffer.append(control.carried_over);
    control.carried_over.clear();
}

}  // namespace client
