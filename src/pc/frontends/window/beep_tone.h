#pragma once
// The PC speaker's beep as audio samples: a square wave, as the speaker's timer drives it.

#include <cstdint>
#include <vector>

namespace pc::window {

inline constexpr int beep_frequency_hz = 800;
inline constexpr int beep_duration_ms = 250;

// Signed 16-bit mono samples of a square wave at `frequency_hz` lasting `duration_ms`, faded in
// and out over a couple of milliseconds so it starts and stops without a click.
std::vector<int16_t> square_wave(int sample_rate_hz, int frequency_hz, int duration_ms,
                                 int16_t amplitude);

}  // namespace pc::window
