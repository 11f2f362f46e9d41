#pragma once
// The ground most client tests stand on: a machine bound to the platform services, a clock that
// moves only as the client reads it, the scripted TCP driver at 0x61, and every piece of client
// state reset. Helpers queue keys, read the text screen and run client code to its end.
//
// A run whose script is used up ends by itself: once every key has been taken and every delivery
// read, and the client has done nothing but say that its passes did nothing for a while, the
// machine ends the run with `script_used_up`. So a test of the main loop is "queue, run, look", and
// a client that would wait for ever fails its test instead of hanging it; one that waits without
// saying so (it would spin) ends with `spun_without_idling`.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/options.h"
#include "client/program_state.h"
#include "client/session.h"
#include "common/end_of_run.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "support/scripted_driver.h"
#include "transport/transport.h"

namespace test_support {

class ClientFixture : public ::testing::Test {
public:
    // The exit status of a run ended because its script was used up.
    static constexpr int script_used_up = 253;
    // The exit status of a run ended because the client kept calling without ever releasing its
    // time slice while nothing happened.
    static constexpr int spun_without_idling = 252;
    // Noon, far from the midnight wrap unless a test moves the clock there.
    static constexpr uint32_t start_ticks = pc::ticks_per_day / 2;

protected:
    ClientFixture();
    ~ClientFixture() override;
    void SetUp() override;
    void TearDown() override;

    // --- keys ---------------------------------------------------------------------------------
    // Queues keys as the BIOS would hand them; a full buffer (16 keys) fails the test.
    // A key with the modifier keys it was typed with (none unless told).
    void push_key(pc::TypedKey key);
    void push_character(uint8_t character) { push_key(pc::KeyCode::of_character(character)); }
    void push_extended(uint8_t scan) { push_key(pc::KeyCode::extended(scan)); }
    // Each byte one character key ("\r" is Enter).
    void type(std::string_view text);
    // The text followed by Enter.
    void type_line(std::string_view text);

    // --- screen -------------------------------------------------------------------------------
    // The characters of a text row (from 1) as CP437 bytes, trailing blanks cut.
    std::string text_row(int row) const;
    // Every text row, trailing blanks cut, without the blank rows at the bottom.
    std::vector<std::string> text_rows() const;

    // --- the driver's record --------------------------------------------------------------------
    const std::vector<byte_string>& writes() const { return driver.writes(); }
    byte_string written() const { return driver.written(); }
    // What the client wrote, cut into its messages: one write may hold several (input goes out
    // whole, a key among its modifiers in one write). The opening's version and ClientInit are
    // the writes they came in.
    std::vector<byte_string> messages_written() const;

    // --- the local clipboard (the frontend's) ----------------------------------------------------
    // Every text offered to it, in order; and what reading it finds (nothing unless told).
    const std::vector<std::string>& offered_clipboard() const;
    void set_local_clipboard(std::optional<std::string> utf8);

    // --- the title and full screen (the frontend's) -------------------------------------------
    // Every title shown, in order (as the machine made it safe).
    const std::vector<std::string>& titles_shown() const;
    // Whether the frontend has full screen (it has not unless told), and how often it was toggled.
    void offer_full_screen(bool has_it);
    int full_screen_toggles() const;

    // --- time and runs --------------------------------------------------------------------------
    // Clock ticks that pass on every reading of the clock (1 unless told; 0 stops it).
    void set_clock_step(uint32_t ticks) { clock.set_ticks_per_reading(ticks); }
    // Whether a run ends by itself once its script is used up (on unless told).
    void end_when_script_used_up(bool on);
    // Runs client code; the exit status when it ended the run (end_of_run), nothing when it
    // returned.
    std::optional<int> run_to_end(const std::function<void()>& body);
    // How the last run that ended did end (its status, and whether the user asked for it).
    const end_of_run& last_end() const { return last_end_; }

    // A fresh start for the next case of a table: client state, driver script, screen, keys.
    void start_afresh();

    // --- the program's state, as run_program makes it ----------------------------------------
    // The run's program state, made on first use for `command_line` (the options of the last
    // start_up or choose_settings, else none).
    client::program_state& program();
    // The options the program state reads (it keeps a reference to them): a test may change them.
    client::options& command_line() { return command_line_; }
    // The session: the one start_up made, else one on the scripted driver's default handle, made
    // on first use.
    client::session& session();
    const client::session& session() const { return const_cast<ClientFixture*>(this)->session(); }
    // A new session in place of the current one (a new connection), on `handle`.
    client::session& renew_session(uint16_t handle = ScriptedDriver::default_handle);
    // The start-up (driver check to the open) and the opening on the session made for it, as
    // run_program runs them; the session stays for what follows.
    void start_up(const client::options& options = {});
    // The whole program for these options, as main runs it; the exit status. How its last session
    // stood as the run ended is kept in ended_session.
    std::optional<int> run_program(const client::options& options = {});
    struct session_seen {
        rfb::display_mode mode = rfb::display_mode::none;
        bool true_colour = false;
    };
    std::optional<session_seen> ended_session;
    // The settings stage on the session, for these options.
    void choose_settings(const client::options& options = {},
                         rfb::display_mode chosen = rfb::display_mode::none);

    pc::Machine machine;
    pc::ManualClock clock{start_ticks};
    ScriptedDriver driver{machine};

private:
    void use_options(const client::options& options);

    client::options command_line_;
    std::optional<transport::driver_binding> driver_link_;
    std::unique_ptr<client::program_state> program_;
    std::optional<client::session> session_;

    class Watchdog;
    std::unique_ptr<Watchdog> watchdog_;
    end_of_run last_end_;
};

}  // namespace test_support
