#pragma once
// The emulated PC a fuzz target runs the client on, one for the process and set back before every
// run: client state, the scripted TCP driver's script, screen, keyboard and clock. The clock moves
// one tick every time it is read, so the client's timed waits cost reads, never real time, and a
// run ends as soon as its script and its waits are used up.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/machine.h"
#include "support/scripted_driver.h"

namespace fuzz {

class FuzzMachine {
public:
    FuzzMachine();
    ~FuzzMachine();
    FuzzMachine(const FuzzMachine&) = delete;
    FuzzMachine& operator=(const FuzzMachine&) = delete;

    // Everything as at power-on, the platform bound to this machine.
    void start_run();
    // Runs client code: the exit status when it ended the run, nothing when it returned.
    std::optional<int> run(const std::function<void()>& body);

    // Each byte one character key ("\r" is Enter).
    void type(std::string_view keys);
    // Types `keys` whenever the cursor stands on a row that begins with `prompt` with no key
    // waiting: the client is then reading that prompt's line (keys typed before may have gone
    // into it; `keys` should end the line). Keys typed ahead would be swallowed by a wait before
    // the prompt (the security wait drops them), and a reconnect may ask again.
    void answer_prompt(std::string prompt, std::string keys);
    // Whenever the display-mode menu waits (its last line right above the cursor) with no key
    // typed, `key` is typed: the menu may come more than once (a reconnect shows it again).
    void answer_menu(char key) { menu_key_ = key; }
    // Whether some text row begins with `prefix` (code page 437 bytes).
    bool screen_has_row_starting(std::string_view prefix) const;
    // With TAVREL_FUZZ_SHOW in the environment, prints where the run ended (its status and, on a
    // text screen, the rows), so one can see what a seed reaches: `TAVREL_FUZZ_SHOW=1 target FILE`.
    void show_end_if_asked(std::optional<int> status) const;

    pc::Machine machine;
    pc::ManualClock clock;
    test_support::ScriptedDriver driver{machine};

private:
    class KeepAwake;
    std::unique_ptr<KeepAwake> frontend_;

    // Tried by the frontend at every look for events.
    void answer_prompt_if_shown();
    std::string prompt_;
    std::string prompt_keys_;
    char menu_key_ = 0;
    void answer_menu_if_shown();
};

// Reports a broken rule of the client and aborts, which the fuzzer records as a crash.
[[noreturn]] void fail(const char* rule);

}  // namespace fuzz
