#include "client/settings.h"

#include "client/client_state.h"
#include "client/receive_buffer.h"
#include "input/mouse.h"
#include "platform/platform.h"
#include "rfb/update_requests.h"
#include "transport/transport.h"

namespace client {

namespace {

using namespace std::string_literals;

// 8 bits a pixel, depth 8, colour-mapped (true-colour 0): each pixel is an index into the server's
// colour map. The maxima and shifts mean nothing without true colour but are sent all the same.
const byte_string set_pixel_format_message =
    "\x00\x00\x00\x00\x08\x08\x00\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\x00\x00\x00\x00"s;
// One encoding: Raw (0).
const byte_string set_encodings_message = "\x02\x00\x00\x01\x00\x00\x00\x00"s;

constexpr char key_escape = 27;
constexpr uint8_t solid_block = 219;

struct display_choice {
    char key;
    int screen_mode;   // for set_screen_mode
    int text_rows;     // 0, or the rows set_text_size gives the text screen
    int16_t width;
    int16_t height;
    int16_t mode;
};

constexpr display_choice display_choices[] = {
    {'1', 13, 0, 320, 200, mode_vga256},
    {'2', 12, 0, 640, 480, mode_vga16},
    {'3', 0, 50, 80, 50, mode_text},
};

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

// Waits for 1, 2, 3 or Escape; every other key, extended ones included, is ignored. Escape closes
// the connection and ends the program with the menu left on the screen.
const display_choice& wait_for_display_choice() {
    for (;;) {
        const byte_string key = platform::read_key();
        if (key.size() != 1) continue;  // nothing pressed, or an extended key
        if (key[0] == key_escape) {
            transport::tcp_close(control.connection_handle);
            platform::end_program(exit_normal);
        }
        for (const display_choice& choice : display_choices) {
            if (key[0] == choice.key) return choice;
        }
    }
}

void set_up_display(const display_choice& choice) {
    platform::set_screen_mode(choice.screen_mode);
    if (choice.text_rows != 0) platform::set_text_size(80, choice.text_rows);
    control.screen_width = choice.width;
    control.screen_height = choice.height;
    control.display_mode = choice.mode;
}

// Text mode shows each server pixel as one block character recoloured in place, so every cell
// starts as a block in the default colours. The last block leaves the cursor on the bottom row
// (nothing more is printed), so the screen does not scroll.
void fill_with_blocks() {
    platform::locate(1, 1, 0);
    const byte_string row(80, static_cast<char>(solid_block));
    for (int i = 0; i < 50; ++i) platform::print_text(row);
}

}  // namespace

void choose_settings() {
    platform::print_line("Sending request for bit depth of 8 bpp.");
    transport::tcp_write(control.connection_handle, set_pixel_format_message);
    platform::print_line("Sending request for RAW encoding type.");
    transport::tcp_write(control.connection_handle, set_encodings_message);
    platform::print_line("");

    check_for_mouse();
    print_menu();
    set_up_display(wait_for_display_choice());
    platform::clear_screen();
    if (control.display_mode == mode_text) fill_with_blocks();

    // Driver units are twice the screen's width; the limits are set, and the driver's own pointer
    // hidden, whether or not a mouse answered (without a driver the calls do nothing).
    input::mouse_set_range(static_cast<int16_t>(2 * control.screen_width), control.screen_height);
    input::mouse_hide();

    control.view_offset_x = 1;
    control.view_offset_y = 1;

    rfb::request_full_update();
    rfb::request_incremental_update();

    // The main loop starts from what the start-up received beyond ServerInit, if anything.
    loop.receive_buffer.clear();
    loop.receive_buffer.append(control.carried_over);
    control.carried_over.clear();
}

}  // namespace client
