#include "support/client_fixture.h"

#include <chrono>

#include "client/handshake.h"
#include "client/program.h"
#include "client/settings.h"
#include "client/startup.h"
#include "pc/frontend.h"
#include "platform/machine_binding.h"
#include "support/rfb_messages.h"

namespace test_support {

// A frontend that shows nothing and ends the run once the script is used up: every key taken,
// every delivery read, and the client has said min_idle_passes times in a row that a pass of its
// loop did nothing (the machine's idle sleeps cost no real time on the fixture's manual clock). A
// client that is busy never says so, however long it works. A client that waits without ever
// saying so, a loop that would spin at full speed on a real machine, is ended too, with its own
// status. The machine calls take_events on every service step (the fixture asks for that) and on
// every idle pass, so the watchdog sees every wait of the client.
class ClientFixture::Watchdog final : public pc::Frontend {
public:
    explicit Watchdog(const ScriptedDriver& watched) : driver_(watched) {}

    void take_events(pc::Machine& running) override {
        const uint64_t idle = running.idle_passes();
        if (!enabled_ || running.keyboard().size() != 0 || !driver_.drained() ||
            driver_.activity() != last_activity_) {
            last_activity_ = driver_.activity();
            idle_since_activity_ = idle;
            last_idle_ = idle;
            calls_without_idling_ = 0;
            return;
        }
        if (idle != last_idle_) {
            last_idle_ = idle;
            calls_without_idling_ = 0;
        }
        if (idle - idle_since_activity_ >= min_idle_passes) {
            running.request_end(script_used_up);
        } else if (++calls_without_idling_ >= most_calls_without_idling) {
            running.request_end(spun_without_idling);
        }
    }
    void present(const pc::Machine&) override {}
    void offer_clipboard(std::string_view utf8) override { offered.emplace_back(utf8); }
    std::optional<std::string> read_clipboard() override { return clipboard; }
    void show_title(std::string_view title) override { titles.emplace_back(title); }
    bool toggle_full_screen() override {
        if (!has_full_screen) return false;
        ++full_screen_toggles;
        return true;
    }

    // The local clipboard it stands for: every text offered, and what a read finds.
    std::vector<std::string> offered;
    std::optional<std::string> clipboard;
    std::vector<std::string> titles;
    bool has_full_screen = false;
    int full_screen_toggles = 0;

    void set_enabled(bool on) {
        enabled_ = on;
        restart();
    }
    // Counts afresh from the next look (a new run).
    void restart() { last_activity_ = ~uint64_t{0}; }

private:
    // Enough for the longest timed wait of the client to run out first at a clock step of one tick
    // a reading (a pass reads the clock at least once): 2000 ticks are about 110 seconds.
    static constexpr uint64_t min_idle_passes = 2000;
    // Far more service steps than any busy stretch of a test makes without a read that brings
    // bytes (a flood of buffered Bells handled one a pass makes a few each).
    static constexpr uint64_t most_calls_without_idling = 1'000'000;

    const ScriptedDriver& driver_;  // not owned
    bool enabled_ = true;
    uint64_t last_activity_ = ~uint64_t{0};
    uint64_t idle_since_activity_ = 0;
    uint64_t last_idle_ = 0;
    uint64_t calls_without_idling_ = 0;
};

ClientFixture::ClientFixture() : watchdog_(std::make_unique<Watchdog>(driver)) {}

ClientFixture::~ClientFixture() {
    machine.attach_frontend(nullptr);
    machine.set_clock(nullptr);
}

std::vector<byte_string> ClientFixture::messages_written() const {
    std::vector<byte_string> messages;
    for (const byte_string& write : writes()) {
        // The opening's version and ClientInit go alone, each its own write.
        if (write.rfind("RFB ", 0) == 0 || write.size() == 1) {
            messages.push_back(write);
            continue;
        }
        for (const ClientMessage& message : split_client_messages(write, false)) messages.push_back(message.bytes);
    }
    return messages;
}

const std::vector<std::string>& ClientFixture::offered_clipboard() const { return watchdog_->offered; }

void ClientFixture::set_local_clipboard(std::optional<std::string> utf8) { watchdog_->clipboard = std::move(utf8); }

const std::vector<std::string>& ClientFixture::titles_shown() const { return watchdog_->titles; }

void ClientFixture::offer_full_screen(bool has_it) { watchdog_->has_full_screen = has_it; }

int ClientFixture::full_screen_toggles() const { return watchdog_->full_screen_toggles; }

void ClientFixture::SetUp() {
    // A run of its own: no session, no program state, the driver link new.
    session_.reset();
    program_.reset();
    command_line_ = {};
    driver_link_.emplace();
    clock.set_ticks_per_reading(1);
    machine.set_clock(&clock);
    machine.set_events_interval(std::chrono::microseconds(0));
    watchdog_->restart();
    machine.attach_frontend(watchdog_.get());
    platform::bind_machine(&machine);
}

void ClientFixture::TearDown() {
    platform::bind_machine(nullptr);
    session_.reset();
    program_.reset();
    driver_link_.reset();
}

void ClientFixture::use_options(const client::options& options) {
    session_.reset();
    command_line_ = options;
    program_ = std::make_unique<client::program_state>(command_line_);
}

client::program_state& ClientFixture::program() {
    if (!program_) program_ = std::make_unique<client::program_state>(command_line_);
    return *program_;
}

client::session& ClientFixture::session() {
    if (!session_) session_.emplace(ScriptedDriver::default_handle);
    return *session_;
}

client::session& ClientFixture::renew_session(uint16_t handle) {
    session_.reset();
    return session_.emplace(handle);
}

void ClientFixture::start_up(const client::options& options) {
    use_options(options);
    session_.emplace(client::start_up(program()));
    client::run_handshake(program(), *session_);
}

std::optional<int> ClientFixture::run_program(const client::options& options) {
    ended_session.reset();
    const client::session* live = nullptr;
    return run_to_end([&] {
        client::run_program(options, [&](const client::session* now) {
            if (!now && live) ended_session = session_seen{live->mode, live->true_colour};
            live = now;
        });
    });
}

void ClientFixture::choose_settings(const client::options& options, rfb::display_mode chosen) {
    // The options are the program's; the session stays the one the start-up made.
    command_line_ = options;
    if (!program_) program_ = std::make_unique<client::program_state>(command_line_);
    program_->ask_true_colour = program_->ask_true_colour || options.true_colour;
    client::choose_settings(program(), session(), chosen);
}

void ClientFixture::start_afresh() {
    TearDown();
    driver.reset_script();
    machine.release_allocations();
    machine.keyboard().clear();
    machine.begin_run();
    machine.set_modifier_keys(pc::modifier_key::none);
    machine.vga().set_mode(pc::VideoMode::text);
    machine.text().set_attribute(pc::TextScreen::default_attribute);
    machine.text().reset(25);
    clock.set(start_ticks);
    watchdog_->offered.clear();
    watchdog_->clipboard.reset();
    watchdog_->titles.clear();
    watchdog_->has_full_screen = false;
    watchdog_->full_screen_toggles = 0;
    SetUp();
}

void ClientFixture::push_key(pc::TypedKey key) {
    EXPECT_TRUE(machine.keyboard().push(key)) << "keyboard buffer full, key " << key << " dropped";
}

void ClientFixture::type(std::string_view text) {
    for (char c : text) push_character(static_cast<uint8_t>(c));
}

void ClientFixture::type_line(std::string_view text) {
    type(text);
    push_character('\r');
}

std::string ClientFixture::text_row(int row) const {
    const pc::TextScreen& screen = machine.text();
    if (row < 1 || row > screen.rows()) return {};
    std::string line;
    for (int column = 1; column <= pc::TextScreen::columns; ++column) {
        line += static_cast<char>(screen.cell(row, column).character);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::vector<std::string> ClientFixture::text_rows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= machine.text().rows(); ++row) rows.push_back(text_row(row));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

void ClientFixture::end_when_script_used_up(bool on) { watchdog_->set_enabled(on); }

std::optional<int> ClientFixture::run_to_end(const std::function<void()>& body) {
    try {
        body();
    } catch (const end_of_run& end) {
        last_end_ = end;
        return end.exit_status;
    }
    return std::nullopt;
}

}  // namespace test_support
