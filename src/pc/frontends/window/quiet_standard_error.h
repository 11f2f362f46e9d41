#pragma once
// Standard error sent to /dev/null for a while. Sound libraries print their own complaints there
// when a machine has no sound device (ALSA: "cannot find card '0'" and half a dozen more lines),
// which to a user reads as a fault of the program; the beep is simply not heard, nothing more.

namespace pc::window {

class QuietStandardError {
public:
    // From here on, what is written to descriptor 2 goes nowhere. Does nothing when /dev/null
    // cannot be opened.
    QuietStandardError();
    // Descriptor 2 is what it was again.
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;  // a copy of the original descriptor 2, or -1
};

}  // namespace pc::window
