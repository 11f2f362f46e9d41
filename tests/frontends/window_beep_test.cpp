// The speaker's tone.

#ifdef TAVREL_HAVE_WINDOW

#include <gtest/gtest.h>

#include <cstdlib>

#include "pc/frontends/window/beep_tone.h"

namespace {

TEST(WindowBeep, SquareWaveOfTheAskedPitchAndLength) {
    const std::vector<int16_t> tone = pc::window::square_wave(44100, 800, 250, 6000);
    // 44100 samples a second for 250 ms is 11025 samples.
    ASSERT_EQ(tone.size(), 11025u);
    int sign_changes = 0;
    // Zero counts as not positive, so a silent sample beside a negative one adds no change.
    for (size_t i = 1; i < tone.size(); ++i) sign_changes += (tone[i] > 0) != (tone[i - 1] > 0);
    // 800 Hz for a quarter second is 200 periods, so about 400 changes.
    EXPECT_NEAR(sign_changes, 2 * 800 / 4, 2) << "two a period, for a quarter second";
    EXPECT_EQ(std::abs(tone[tone.size() / 2]), 6000) << "full height between the fades";
    EXPECT_LT(std::abs(tone.front()), 100) << "faded in";
    EXPECT_LT(std::abs(tone.back()), 100) << "faded out";
    EXPECT_TRUE(pc::window::square_wave(0, 800, 250, 6000).empty());
}

}  // namespace

#endif  // TAVREL_HAVE_WINDOW
