// Loading and saving at another rate: the small ratios go through the
// fixed-ratio resampler, any other through the general converter.
#include "soundfiles.h"

#include "sound/rateconverter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Dividing the frame by the rate gives seconds, so buffers at two rates hold the same 1000 Hz
// sound: a period is 44.1 frames at 44100 and 48 at 48000.
float Tone(double frame, int rate) { return float(0.5 * std::sin(kTwoPi * 1000.0 * frame / rate)); }

EPtr<IAudioBuf> ToneBuffer(int rate, int frames)
{
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 1, rate, frames, 0));
    for (int f = 0; f < frames; ++f)
        sound->SetValue(f, Tone(f, rate), 0);
    return sound;
}

// The largest difference from the tone over the frames well inside the sound.
double ToneError(const IAudioBuf& sound)
{
    double worst = 0.0;
    // The first and last 100 frames are skipped, as a converter lacks neighbours on one side
    // there. A sound of 200 frames or fewer never enters the loop and gives 0, which passes an
    // upper bound unchecked.
    for (int f = 100; f < sound.GetLength() - 100; ++f)
        worst = std::max(worst, std::fabs(double(sound.GetValue(f, 0)) - Tone(f, sound.GetRate())));
    return worst;
}

class RateConversion : public ::testing::Test {
protected:
    // Saves a tone at sourceRate into a file at fileRate.
    std::string SaveTone(int sourceRate, int fileRate, int frames, int fileFrames)
    {
        const std::string path = folder.folder / "tone.wav";
        TAudioFileSpec spec;
        spec.channels = 1;
        spec.rate = fileRate;
        spec.frameCount = fileFrames;
        // The buffer has the source rate and the spec the file rate, so a difference between them
        // makes the save convert. Both frame counts must span the same time: 4800 at 48000 and
        // 4410 at 44100 are each 0.1 s.
        SaveSound(path, spec, *ToneBuffer(sourceRate, frames));
        return path;
    }

    TSoundFolder folder;
};

} // namespace

TEST_F(RateConversion, OnlyRatiosWithoutFixedFilterUseTheGeneralConverter)
{
    // 88200 to 44100 reduces to 2:1 and equal rates to 1:1, while 48000 to 44100 only reduces to
    // 160:147.
    EXPECT_FALSE(TRateConverter(2, 88200, 44100).IsGeneral());
    EXPECT_FALSE(TRateConverter(2, 48000, 48000).IsGeneral());
    EXPECT_TRUE(TRateConverter(2, 48000, 44100).IsGeneral());
    EXPECT_TRUE(TRateConverter(1, 44100, 48000).IsGeneral());
}

TEST_F(RateConversion, A44100FileLoadsIntoA48000Sound)
{
    const std::string path = SaveTone(44100, 44100, 4410, 4410);
    auto file = folder.Open(path);
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 1, 48000, 4800, 0));
    file->Load(*sound);
    EXPECT_LT(ToneError(*sound), 2e-3) << "the tone keeps its pitch and phase";
    // ToneError skips these frames. The ideal tone is about -0.48 at 4790 and -0.30 at 4795, so
    // silence at the end fails clearly.
    EXPECT_GT(std::fabs(sound->GetValue(4790, 0)) + std::fabs(sound->GetValue(4795, 0)), 0.1f)
        << "the end is filled, not left silent";
}

TEST_F(RateConversion, A48000SoundSavesIntoA44100File)
{
    const std::string path = SaveTone(48000, 44100, 4800, 4410);
    auto file = folder.Open(path);
    EXPECT_EQ(file->GetFrameCount(), 4410);
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 1, 44100, 4410, 0));
    file->Load(*sound);
    EXPECT_LT(ToneError(*sound), 2e-3);
}
