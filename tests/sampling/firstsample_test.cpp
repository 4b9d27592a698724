// The first sampled sound: Note Pitch and Gate play a Sampler whose map holds
// a one-shot written by sox, through the ensemble's MIDI dispatch, rendered
// block by block by the driver without audio.
#include "playedmodule.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

using FirstSampledSound = PlayedModuleTest;

// Note Pitch and Gate into the Sampler, a fader at 1 into its amplitude; the
// map holds the 1 kHz one-shot of half a second at half level (root key 60).
TEST_F(FirstSampledSound, TheRootKeyPlaysTheSoundAtItsPitchAndLevelThenFallsSilent)
{
    TSModul* sampler = InsertPlayed(types::kSampler, 0, 0);
    Connect(pitch, 0, sampler, 0);
    Connect(gate, 0, sampler, 1);
    Connect(Fader(0.0f, 1.0f), 0, sampler, 2);
    LoadSox("tone.wav", "synth 0.5 sine 1000 vol 0.5");
    ASSERT_EQ(map->GetEntryCount(), 1);
    Rebuild();

    const std::vector<float> s = Play(60, 150);   // 0.87 s: the tone, then its decay
    EXPECT_NEAR(FrequencyOf(s, 0, 20000), 1000.0, 1.0);
    EXPECT_NEAR(Peak(s, 0), 0.5f, 0.01f);
    EXPECT_LT(Peak(s, s.size() - 4096), 1e-9f) << "silent once the one-shot has ended";

    const std::vector<float> octave = Play(72, 60);
    EXPECT_NEAR(FrequencyOf(octave, 0, 10000), 2000.0, 2.0);
}

} // namespace
