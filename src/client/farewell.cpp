// The way out of a running session: the connection closed once, an 80x25 text screen in light grey
// on black, the farewell text.

#include "client/farewell.h"

#include "client/session.h"
#include "input/send_whole.h"
#include "transport/transport.h"

namespace client {
namespace {

void show_farewell(session& session) {
    // Nothing stays held down on the server once the viewer has gone.
    input::release_held_input(session);
    transport::tcp_close(session.handle);
    platform::set_screen_mode(0);
    platform::set_text_size(80, 25);
    platform::set_colour(7, 0);
    platform::clear_screen();
    platform::print_line("Thanks for trying Tavrel...");
    platform::print_line("Probably only VNC client ever written in Moltrin,");
    platform::print_line("which makes it the best one.. right? :)");
}

}  // namespace

void farewell(session& session) {
    show_farewell(session);
    platform::end_program(exit_normal);
}

void farewell_server_gone(session& session) {
    show_farewell(session);
    platform::end_program_unasked(exit_normal);
}

void farewell_after_error(session& session, const byte_string& reason) {
    show_farewell(session);
    platform::print_line(reason);
    platform::end_program(exit_failure);
}

}  // namespace client
