#include "client/settings.h"

#include "client/colour_fallback.h"
#include "client/display_modes.h"
#include "client/handshake_reads.h"
#include "client/program_state.h"
#include "client/session.h"
#include "common/bios_keys.h"
#include "input/mouse.h"
#include "platform/platform.h"
#include "rfb/client_messages.h"
#include "rfb/decoders/decoders.h"
#include "rfb/protocol.h"
#include "rfb/true_colour.h"
#include "rfb/update_requests.h"
#include "transport/transport.h"

namespace client {

namespace {

constexpr uint8_t solid_block = 219;

void check_for_mouse(session& session) {
    platform::print_text("Checking for mouse... ");
    session.mouse_present = input::mouse_reset(session) != 0;
    platform::print_line(session.mouse_present ? "found!" : "not present!");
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
// the connection and ends the program with the menu left on the screen; Alt+F10 and Ctrl+C end it
// as they end every wait of the start-up ("User aborted."). A key given beforehand
// (--mode) is taken as if pressed, and no key is read. A server that drops the connection while
// the menu waits, in answer to colour-mapped pixels, is tried again in true colour.
const display_mode_info& wait_for_display_choice(session& session, char given_key) {
    if (const display_mode_info* given = mode_of_key(given_key)) return *given;
    for (;;) {
        check_for_colour_map_refusal(session, rfb::display_mode::none);
        if (platform::input_ended()) {
            platform::print_line("The input ended before a display mode was chosen (--mode chooses one).");
            transport::tcp_close(session.handle);
            platform::end_program(exit_failure);
        }
        const std::optional<key_code> key = platform::read_key();
        if (!key) platform::release_time_slice();
        if (key == bios::alt_f10 || key == bios::ctrl_c) user_quits(session, platform::line_end::quit);
        if (!key || key->is_extended()) continue;
        if (key == bios::escape) {
            transport::tcp_close(session.handle);
            platform::end_program(exit_normal);
        }
        if (const display_mode_info* chosen = mode_of_key(static_cast<char>(key->character))) return *chosen;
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
void request_pixel_format(session& session, bool true_colour) {
    session.true_colour = true_colour;
    session.colour_map_asked = !true_colour;
    if (true_colour) {
        platform::print_line("Sending request for 8-bit true colour (BGR233).");
        transport::tcp_write(session.handle, rfb::set_pixel_format_message(rfb::bgr233));
    } else {
        platform::print_line("Sending request for bit depth of 8 bpp.");
        transport::tcp_write(session.handle, rfb::set_pixel_format_message(rfb::colour_mapped_8));
    }
}

// The encodings the command line names, in its order, or Raw alone announced as the viewer always
// has. They are the only ones the session then accepts.
void request_encodings(session& session, const options& command_line) {
    if (command_line.encodings.empty()) {
        session.encodings = {rfb::encoding_raw};
        platform::print_line("Sending request for RAW encoding type.");
    } else {
        session.encodings = command_line.encodings;
        byte_string line = "Sending request for encodings: ";
        for (size_t i = 0; i < session.encodings.size(); ++i) {
            line += rfb::find_decoder(session.encodings[i])->name;
            line += i + 1 < session.encodings.size() ? ", " : ".";
        }
        platform::print_line(line);
    }
    transport::tcp_write(session.handle, rfb::set_encodings_message(session.encodings));
}

// In true colour the 256-colour palette holds the 256 BGR233 colours; a colour map has its own.
void load_true_colour_palette() {
    for (int pixel = 0; pixel < 256; ++pixel) {
        const dac_colour colour = rfb::bgr233_dac_colour(static_cast<uint8_t>(pixel));
        platform::set_palette(pixel, colour.red, colour.green, colour.blue);
    }
}

}  // namespace

void choose_settings(program_state& program, session& session, rfb::display_mode chosen_mode) {
    request_pixel_format(session, program.ask_true_colour);
    request_encodings(session, program.command_line);
    platform::print_line("");

    check_for_mouse(session);
    print_menu();
    const display_mode_info* chosen = find_display_mode(chosen_mode);
    set_up_display(session, chosen ? *chosen : wait_for_display_choice(session, program.command_line.display_mode_key));
    platform::clear_screen();
    if (session.mode == rfb::display_mode::text) fill_with_blocks();
    if (session.mode == rfb::display_mode::vga256 && session.true_colour) load_true_colour_palette();

    // Driver units are twice the screen's width; the limits are set, and the driver's own pointer
    // hidden, whether or not a mouse answered (without a driver the calls do nothing).
    input::mouse_set_range(session, static_cast<int16_t>(2 * session.screen_width),
                           static_cast<int16_t>(session.screen_height));
    input::mouse_hide(session);

    rfb::request_full_update(session);
    rfb::request_incremental_update(session);
}

}  // namespace client
