// The mouse step's events as a pure function of what the driver counted and what the server has:
// one row a case, each from the track its own `before` gives.

#include "input/mouse_events.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using input::click_count;
using input::mouse_counts;
using input::mouse_track;
using input::pointer_event;
using input::pointer_state;

// Its place, (100, 50), is also the default place of with_clicks() and event(), so a row that
// names no coordinates means a pointer that has not moved.
constexpr pointer_state at_rest{0, 100, 50};

// Stands for a track left by an earlier step. Whatever is not set here keeps its default, so a row
// begins with no unpaired clicks.
mouse_track started_at(pointer_state last, bool told = true) {
    mouse_track track;
    track.started = true;
    track.last = last;
    track.told = told;
    return track;
}

// Without with_clicks() around it, the driver counted no press or release. A positive wheel is
// towards the user, a negative one away.
mouse_counts reading(pointer_state now, int8_t wheel = 0) {
    mouse_counts counts;
    counts.reading = {now, wheel};
    return counts;
}

// The index 0, 1 or 2 belongs to the status bit 1, 2 or 4. Presses and releases share one place,
// which may differ from the reading's. Only this button's counts are replaced.
mouse_counts with_clicks(mouse_counts counts, uint16_t button, uint16_t presses, uint16_t releases, int16_t x = 100,
                         int16_t y = 50) {
    counts.presses[button] = click_count{presses, x, y};
    counts.releases[button] = click_count{releases, x, y};
    return counts;
}

// The wheel's bits stand apart from the status byte: 0x08 may come in the status itself, as the
// last row has it, and must not be taken for a notch.
pointer_event event(uint8_t buttons, int16_t x = 100, int16_t y = 50, uint8_t wheel_buttons = 0) {
    return {{buttons, x, y}, wheel_buttons};
}

// The order within a step is clicks, then the state now, then the wheel. In the row with a click
// at (110, 55) the pointer is read at (120, 60), so a third event follows the pair. After the
// double click the reading equals the last event, and nothing is added.
TEST(MouseStepEvents, EachCaseGivesItsEventsInOrder) {
    struct Case {
        const char* what;
        mouse_track before;
        mouse_counts counts;
        std::vector<pointer_event> events;
    };
    const Case cases[] = {
        {"the first step sends nothing, whatever came before it", mouse_track{},
         with_clicks(reading({1, 7, 9}, 3), 0, 2, 1), {}},
        {"nothing changed", started_at(at_rest), reading(at_rest), {}},
        {"a move, raw: 101 halves as 100 does", started_at(at_rest), reading({0, 101, 50}), {event(0, 101)}},
        {"a click between two steps, at its place, then the state now", started_at(at_rest),
         with_clicks(reading({0, 120, 60}), 0, 1, 1, 110, 55),
         {event(1, 110, 55), event(0, 110, 55), event(0, 120, 60)}},
        {"a double click of the right button", started_at(at_rest), with_clicks(reading(at_rest), 1, 2, 2),
         {event(2), event(0), event(2), event(0)}},
        {"a release before its press waits for it", started_at(at_rest), with_clicks(reading(at_rest), 0, 0, 1), {}},
        {"a press while down is a release first", started_at({4, 100, 50}), with_clicks(reading({4, 100, 50}), 2, 1, 1),
         {event(0), event(4)}},
        {"counts that disagree with the state give way to it", started_at({4, 100, 50}),
         with_clicks(reading(at_rest), 2, 0, 2), {event(0)}},
        {"a burst is cut at 32 clicks, ending released", started_at(at_rest),
         with_clicks(reading(at_rest), 0, 500, 500), [] {
             // 500 clicks counted, 32 sent: 64 events. The last one is released at rest, just as
             // the reading says, so no event for the state follows.
             std::vector<pointer_event> clicks;
             for (int i = 0; i < 32; ++i) clicks.insert(clicks.end(), {event(1), event(0)});
             return clicks;
         }()},
        {"two notches towards the user: button 5", started_at(at_rest), reading(at_rest, 2),
         {event(0, 100, 50, 0x10), event(0), event(0, 100, 50, 0x10), event(0)}},
        {"a notch away with the left button held: button 4 among it", started_at(at_rest),
         with_clicks(reading({1, 100, 50}, -1), 0, 1, 0), {event(1), event(1, 100, 50, 0x08), event(1)}},
        {"other status bits stay as they come", started_at(at_rest), reading({0x08, 100, 50}), {event(0x08)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The function returns the new track and leaves c.before as it was, so both can be
        // compared below.
        const input::mouse_step_events step = input::mouse_step_events_of(c.before, c.counts);
        EXPECT_EQ(step.events, c.events);
        EXPECT_TRUE(step.after.started);
        // Once told, a track stays told; otherwise it becomes so with the first event. The first
        // row starts untold and sends nothing, so it stays untold.
        EXPECT_EQ(step.after.told, c.before.told || !c.events.empty());
    }
}

// What the step leaves for the next: the state now, what could not be paired yet, and whether the
// pointer has moved since the session began.
TEST(MouseStepEvents, TheTrackCarriesWhatTheNextStepNeeds) {
    input::mouse_step_events step = input::mouse_step_events_of(mouse_track{}, reading(at_rest));
    EXPECT_EQ(step.after.last, at_rest);
    EXPECT_FALSE(step.after.told) << "the first step tells the server nothing";
    EXPECT_FALSE(step.after.pointer_moved);

    step = input::mouse_step_events_of(step.after, with_clicks(reading(at_rest), 0, 0, 1));
    EXPECT_EQ(step.after.pending[0].releases, 1u) << "kept for its press";
    EXPECT_FALSE(step.after.pointer_moved) << "a click where it rests is no move";
    // This step counts only a press, yet gives two events: the release kept from the step before
    // completes the click.
    step = input::mouse_step_events_of(step.after, with_clicks(reading(at_rest), 0, 1, 0));
    EXPECT_EQ(step.events, (std::vector<pointer_event>{event(1), event(0)}));
    // Leaves another release unpaired, so that the empty reading after it has something to drop.
    step = input::mouse_step_events_of(step.after, with_clicks(reading(at_rest), 0, 0, 1));
    step = input::mouse_step_events_of(step.after, reading(at_rest));
    EXPECT_EQ(step.after.pending[0].releases, 0u) << "a step that brings nothing drops the unpaired";

    step = input::mouse_step_events_of(step.after, reading({0, 100, 51}));
    EXPECT_TRUE(step.after.pointer_moved);
    EXPECT_EQ(step.after.last, (pointer_state{0, 100, 51}));
}

}  // namespace
