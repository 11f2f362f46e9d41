/*
 * Runs client code on an emulated PC and turns its end into a value the fuzz targets can check.
 * start_run puts the machine, script and clock back, the target then sets its answers and typed
 * keys, and run calls the client and turns a thrown end_of_run into an exit status. While the
 * client runs, the attached frontend's event hook looks at the text screen and types the prompt or
 * menu answer when the cursor stands where the client waits. A broken rule goes through fail,
 * which prints the text screen of the harness start_run last noted and aborts.
 */
#include "fuzz_machine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/end_of_run.h"
#include "input/mouse.h"
#include "pc/frontend.h"
#include "platform/machine_binding.h"
#include "rfb/receive_buffer.h"
#include "transport/transport.h"

namespace fuzz {

namespace {

// The harness of the run under way, whose screen a broken rule shows.
const FuzzMachine* running_harness = nullptr;

// The text screen's rows that are not blank, so a finding says where the client stood.
void print_text_screen(const pc::TextScreen& screen) {
    for (int row = 1; row <= screen.rows(); ++row) {
        std::string text;
        for (int column = 1; column <= pc::TextScreen::columns; ++column) {
            const uint8_t c = screen.cell(row, column).character;
            text += c >= 32 && c < 127 ? static_cast<char>(c) : c == 0 ? ' ' : '.';
        }
        // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // text goes and the row is skipped; "ab" followed by blanks is cut from index 2.
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) std::fprintf(stderr, "  %2d| %s\n", row, text.c_str());
    }
}

}  // namespace

// Noon: no run comes near the midnight wrap.
constexpr uint32_t start_ticks = pc::ticks_per_day / 2;

// A frontend with no screen that answers a prompt. The machine's idle sleeps cost no real time: they
// run on the harness's manual clock.
class FuzzMachine::KeepAwake final : public pc::Frontend {
public:
    explicit KeepAwake(FuzzMachine& harness) : harness_(harness) {}
    void take_events(pc::Machine&) override {
        // An answered prompt leaves its keys waiting, which makes the menu check after it return
        // at once.
        harness_.answer_prompt_if_shown();
        harness_.answer_menu_if_shown();
    }
    void present(const pc::Machine&) override {}

private:
    FuzzMachine& harness_;
};

FuzzMachine::FuzzMachine() : clock(start_ticks), frontend_(std::make_unique<KeepAwake>(*this)) {
    machine.set_clock(&clock);
    machine.attach_frontend(frontend_.get());
    machine.set_events_interval(std::chrono::microseconds(0));
}

// clock and frontend_ are destroyed before machine, being declared after it, so the machine must
// drop its pointers to them first.
FuzzMachine::~FuzzMachine() {
    platform::bind_machine(nullptr);
    machine.attach_frontend(nullptr);
    machine.set_clock(nullptr);
}

void FuzzMachine::start_run() {
    driver.reset_script();
    machine.release_allocations();
    machine.keyboard().clear();
    machine.begin_run();
    machine.vga().set_mode(pc::VideoMode::text);
    machine.text().set_attribute(pc::TextScreen::default_attribute);
    machine.text().reset(25);
    clock.set(start_ticks);
    clock.set_ticks_per_reading(1);
    // An empty prompt and a zero key switch the automatic answers off, so answer_prompt and
    // answer_menu have to be called after start_run.
    prompt_.clear();
    menu_key_ = 0;
    platform::bind_machine(&machine);
    running_harness = this;
}

std::optional<int> FuzzMachine::run(const std::function<void()>& body) {
    try {
        body();
    } catch (const end_of_run& end) {
        return end.exit_status;
    }
    return std::nullopt;
}

void FuzzMachine::type(std::string_view keys) {
    for (const char c : keys) {
        if (!machine.keyboard().push(pc::KeyCode::of_character(static_cast<uint8_t>(c)))) {
            fail("the harness typed more keys than the keyboard buffer holds");
        }
    }
}

void FuzzMachine::answer_prompt(std::string prompt, std::string keys) {
    prompt_ = std::move(prompt);
    prompt_keys_ = std::move(keys);
}

void FuzzMachine::answer_prompt_if_shown() {
    if (prompt_.empty() || !machine.keyboard().empty()) return;
    if (machine.vga().mode() != pc::VideoMode::text) return;
    const pc::TextScreen& screen = machine.text();
    // Columns count from 1: the 10 characters of "Password: " fill columns 1 to 10, so the cursor
    // must be at 11 or beyond.
    if (screen.cursor_column() <= static_cast<int>(prompt_.size())) return;
    for (size_t i = 0; i < prompt_.size(); ++i) {
        if (screen.cell(screen.cursor_row(), static_cast<int>(i) + 1).character != static_cast<uint8_t>(prompt_[i])) return;
    }
    type(prompt_keys_);
}

void FuzzMachine::answer_menu_if_shown() {
    if (menu_key_ == 0 || !machine.keyboard().empty()) return;
    const pc::TextScreen& screen = machine.text();
    // The row above the cursor is read next, so row 1 is ruled out.
    if (screen.cursor_column() != 1 || screen.cursor_row() < 2) return;
    constexpr std::string_view menu_end = "Press escape to disconnect and exit.";
    for (size_t i = 0; i < menu_end.size(); ++i) {
        if (screen.cell(screen.cursor_row() - 1, static_cast<int>(i) + 1).character != static_cast<uint8_t>(menu_end[i])) {
            return;
        }
    }
    type(std::string_view(&menu_key_, 1));
}

bool FuzzMachine::screen_has_row_starting(std::string_view prefix) const {
    const pc::TextScreen& screen = machine.text();
    for (int row = 1; row <= screen.rows(); ++row) {
        // A prefix wider than the screen cannot match, and ruling it out first keeps the loop
        // within the row.
        bool matches = prefix.size() <= static_cast<size_t>(pc::TextScreen::columns);
        for (size_t i = 0; matches && i < prefix.size(); ++i) {
            matches = screen.cell(row, static_cast<int>(i) + 1).character ==
                      static_cast<uint8_t>(prefix[i]);
        }
        if (matches) return true;
    }
    return false;
}

void FuzzMachine::show_end_if_asked(std::optional<int> status) const {
    // The environment is read once, at the first call, and the answer holds for the rest of the
    // process.
    static const bool asked = std::getenv("TAVREL_FUZZ_SHOW") != nullptr;
    if (!asked) return;
    std::fprintf(stderr, "run ended: %s, %zu connection(s) opened\n",
                 status ? ("status " + std::to_string(*status)).c_str() : "returned", driver.opens());
    if (machine.vga().mode() == pc::VideoMode::text) print_text_screen(machine.text());
}

void fail(const char* rule) {
    std::fprintf(stderr, "client rule broken: %s\n", rule);
    if (running_harness != nullptr && running_harness->machine.vga().mode() == pc::VideoMode::text) {
        print_text_screen(running_harness->machine.text());
    }
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
