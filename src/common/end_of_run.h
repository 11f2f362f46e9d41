#pragma once
// The one way a run ends: thrown by end_program and by the machine (window closed, headless input
// used up, a signal), caught by main, which turns it into the exit status, and by tests.

struct end_of_run {
    int exit_status = 0;
    // The end came to the user unasked: a failure, or the server going away. Every other end is
    // one the user asked for (a quit key, Escape, a closed window, a signal, the end of the input,
    // the command line's work done). A window keeps an unasked end on the screen until the user
    // has seen it.
    bool unasked = false;
    // The end came because the frontend's input ended (a script's keys used up): before the
    // session has begun nobody is left to answer, which the program says.
    bool input_ended = false;
};

// Exit statuses of the program.
inline constexpr int exit_normal = 0;         // farewell, Escape, closed window, input ended
inline constexpr int exit_failure = 1;        // start-up failure, farewell after a protocol error
inline constexpr int exit_usage = 2;          // a command line that cannot be read
inline constexpr int exit_signal_base = 128;  // plus the signal's number
