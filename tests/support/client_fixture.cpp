#include "support/client_fixture.h"

#include <chrono>

#include "client/program_state.h"
#include "pc/frontend.h"
#include "platform/machine_binding.h"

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

    // The local clipboard it stands for: every text offered, and what a read finds.
    std::vector<std::string> offered;
    std::optional<std::string> clipboard;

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

const std::vector<std::string>& ClientFixture::offered_clipboard() const { return watchdog_->offered; }

void ClientFixture::set_local_clipboard(std::optional<std::string> utf8) { watchdog_->clipboard = std::move(utf8); }

void ClientFixture::SetUp() {
    client::reset_program_state();
    clock.set_ticks_per_reading(1);
    machine.set_clock(&clock);
    machine.set_events_interval(std::chrono::microseconds(0));
    watchdog_->restart();
    machine.attach_frontend(watchdog_.get());
    platform::bind_machine(&machine);
}

void ClientFixture::TearDown() {
    platform::bind_machine(nullptr);
    client::reset_program_state();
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
