/*
 * Builds the tone in integer arithmetic, flipping the sign every half period and scaling the level
 * near both ends.
 */
#include "pc/frontends/window/beep_tone.h"

#include <algorithm>

namespace pc::window {

std::vector<int16_t> square_wave(int sample_rate_hz, int frequency_hz, int duration_ms,
                                 int16_t amplitude) {
    if (sample_rate_hz <= 0 || frequency_hz <= 0 || duration_ms <= 0) return {};
    const int64_t count = int64_t{sample_rate_hz} * duration_ms / 1000;
    // Rates below 500 Hz would give 0, and the level is divided by this.
    const int64_t fade = std::max<int64_t>(1, sample_rate_hz / 500);  // 2 ms
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        // The first half of each period high, the second low.
        const bool high = (i * frequency_hz * 2 / sample_rate_hz) % 2 == 0;
        // Counts from 1 up to the cap and back to 1: at 44100 Hz, fade is 88, so sample 0 gets
        // 1/88 of the amplitude.
        const int64_t edge = std::min({i + 1, count - i, fade});
        const int64_t level = int64_t{amplitude} * edge / fade;
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(high ? level : -level);
    }
    return samples;
}

}  // namespace pc::window
