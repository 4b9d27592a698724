// The first sampled sound: Note Pitch and Gate play a Sampler whose map holds
// a one-shot written by sox, through the ensemble's MIDI dispatch, rendered
// block by block by the driver without audio.
#include "sampling/selection.h"

#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "devices/noaudioensemble.h"
#include "devices/synth.h"
#include "engine/sources.h"
#include "sound/audiofilemap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kNoteOff = 0, kNoteOn = 1;
constexpr double kRate = 44100.0;

// The frequency of a tone from its rising zero crossings (interpolated).
double FrequencyOf(const std::vector<float>& s, size_t from, size_t to)
{
    std::vector<double> crossings;
    for (size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
            crossings.push_back(double(i - 1) + double(s[i - 1]) / double(s[i - 1] - s[i]));
    if (crossings.size() < 2)
        return 0.0;
    return double(crossings.size() - 1) * kRate / (crossings.back() - crossings.front());
}

class FirstSampledSound : public testing::Test {
protected:
    FirstSampledSound()
    {
        InstallSourceRoutines();
        sampling::InstallSampleModules();
        player = std::make_unique<TEnsembleOnNoAudio>();
    }
    ~FirstSampledSound() override
    {
        sampler->SetSampleMap(nullptr);
        map.Reset();
    }

    // Note Pitch and Gate into the Sampler, a fader at 1 into its amplitude,
    // its output into both channels of the Audio Out at 0 dB; the map holds
    // the 1 kHz one-shot of half a second at half level (root key 60).
    void Build()
    {
        TEnsemble& e = *player->ensemble;
        e.SetSampleRate(float(kRate));
        TSModul* top = e.GetTopModule();
        TSModul* gate = top->InsertModule(kCategorySource, 6, 0, false);
        TSModul* pitch = top->InsertModule(kCategorySource, 7, 0, false);
        sampler = top->InsertModule(kCategoryModule, 130, 0, false);
        TSModul* out = top->InsertModule(kCategoryModule, 114, 0, false);
        TSModul* ampl = top->InsertModule(kCategorySource, 1, 0, false);
        TSModul* level = top->InsertModule(kCategorySource, 1, 0, false);
        SetFaderToTop(ampl);
        SetLevelFaderToTop(level);
        Connect(pitch, 0, sampler, 0);
        Connect(gate, 0, sampler, 1);
        Connect(ampl, 0, sampler, 2);
        Connect(sampler, 0, out, 2);
        Connect(sampler, 0, out, 3);
        Connect(level, 0, out, 1);

        const std::string path = folder / "tone.wav";
        const std::string sox = "sox -n -r 44100 -b 16 " + path + " synth 0.5 sine 1000 vol 0.5";
        ASSERT_EQ(std::system(sox.c_str()), 0);
        map.Reset(NewAudioFileMap(sampler, 0));
        sampler->SetSampleMap(map.Get());
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr(path.c_str()));
        map->AddSample(*name);
        ASSERT_EQ(map->GetEntryCount(), 1);
        top->ApplyVoiceSettings();
        player->port->RebuildLists(top);
    }

    std::vector<float> Play(int key, int blocks)
    {
        player->ensemble->DispatchMidi(kNoteOn, 0, key, 100);
        std::vector<float> samples = player->Render(blocks);
        player->ensemble->DispatchMidi(kNoteOff, 0, key, 0);
        return samples;
    }

    TScratchFolder folder;
    TMessageRecorder messages;
    std::unique_ptr<TEnsembleOnNoAudio> player;
    TSModul* sampler = nullptr;
    EPtr<IAudioFileMap> map;
};

TEST_F(FirstSampledSound, TheRootKeyPlaysTheSoundAtItsPitchAndLevelThenFallsSilent)
{
    Build();
    const std::vector<float> s = Play(60, 150);   // 0.87 s: the tone, then its decay
    EXPECT_NEAR(FrequencyOf(s, 0, 20000), 1000.0, 1.0);
    EXPECT_NEAR(Peak(s, 0), 0.5f, 0.01f);
    EXPECT_LT(Peak(s, s.size() - 4096), 1e-9f) << "silent once the one-shot has ended";

    const std::vector<float> octave = Play(72, 60);
    EXPECT_NEAR(FrequencyOf(octave, 0, 10000), 2000.0, 2.0);
}

} // namespace
