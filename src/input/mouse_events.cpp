#include "input/mouse_events.h"

#include <algorithm>
#include <cstdlib>

namespace input {

namespace {

// Presses (and as many releases) of one button that one step sends: far more than anyone makes
// between two passes; a burst beyond it is cut short, never left half done.
constexpr uint32_t most_transitions_a_step = 32;
constexpr uint8_t rfb_wheel_up = 1 << 3;    // button 4
constexpr uint8_t rfb_wheel_down = 1 << 4;  // button 5

// The clicks of one button, from the state the server has (`sent`, moved on by each event).
// Presses and releases alternate from there; a release read before its press (the driver counted a
// click between the two calls) waits for that press. True when the button ends down.
bool follow_clicks(uint16_t button, const mouse_counts& counts, pending_clicks& pending, pointer_state& sent,
                   std::vector<pointer_event>& events) {
    const click_count& presses = counts.presses[button];
    const click_count& releases = counts.releases[button];
    pending.presses = std::min<uint32_t>(pending.presses + presses.count, most_transitions_a_step);
    pending.releases = std::min<uint32_t>(pending.releases + releases.count, most_transitions_a_step);
    const auto bit = static_cast<uint8_t>(1u << button);
    bool down = (sent.buttons & bit) != 0;
    for (;;) {
        if (!down && pending.presses > 0) {
            --pending.presses;
            sent = {static_cast<uint8_t>(sent.buttons | bit), presses.x, presses.y};
        } else if (down && pending.releases > 0) {
            --pending.releases;
            sent = {static_cast<uint8_t>(sent.buttons & ~bit), releases.x, releases.y};
        } else {
            return down;
        }
        down = !down;
        events.push_back({sent});
    }
}

}  // namespace

mouse_step_events mouse_step_events_of(const mouse_track& before, const mouse_counts& counts) {
    mouse_step_events step{{}, before};
    mouse_track& after = step.after;
    const pointer_state& reading = counts.reading.pointer;
    if (!before.started) {
        // Clicks, notches and the place from before the session are not the server's.
        after = mouse_track{};
        after.started = true;
        after.last = reading;
        return step;
    }
    pointer_state sent = before.last;
    pointer_state now = reading;
    for (uint16_t button = 0; button < mouse_button_count; ++button) {
        const bool counted = counts.presses[button].count != 0 || counts.releases[button].count != 0;
        // What one step could not pair is paired by the next, which brings the rest of it; if that
        // brings nothing, there is nothing to pair it with.
        if (!counted) {
            after.pending[button] = {};
            continue;
        }
        const bool down = follow_clicks(button, counts, after.pending[button], sent, step.events);
        // A button whose clicks were counted is where they left it: the state read before the
        // counts may be older than they are.
        const auto bit = static_cast<uint8_t>(1u << button);
        now.buttons = static_cast<uint8_t>(down ? now.buttons | bit : now.buttons & ~bit);
    }
    // Compared raw, before halving: a move that halves to the same x is still sent.
    if (now != sent) step.events.push_back({now});
    // A notch is a press and a release of its button where the pointer is.
    const int8_t wheel = counts.reading.wheel;
    for (int notch = 0; notch < std::abs(int{wheel}); ++notch) {
        step.events.push_back({now, wheel < 0 ? rfb_wheel_up : rfb_wheel_down});
        step.events.push_back({now});
    }
    if (now.x != before.last.x || now.y != before.last.y) after.pointer_moved = true;
    after.last = now;
    after.told = before.told || !step.events.empty();
    return step;
}

}  // namespace input
