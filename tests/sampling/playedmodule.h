// A sample module played through the whole engine: Note Pitch and Gate (and
// faders where a test wires them) into the module, its outputs into the
// Audio Out at 0 dB, its map holding a sound written by sox, the ensemble's
// MIDI dispatch playing notes, rendered block by block by the driver without
// audio.
#pragma once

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
#include <memory>
#include <string>
#include <vector>

namespace qv::test {

// The frequency of a tone from its rising zero crossings (interpolated), at
// the engine rate `rate`.
inline double FrequencyOf(const std::vector<float>& s, size_t from, size_t to, double rate = 44100.0)
{
    std::vector<double> crossings;
    for (size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
            crossings.push_back(double(i - 1) + double(s[i - 1]) / double(s[i - 1] - s[i]));
    if (crossings.size() < 2)
        return 0.0;
    return double(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

class PlayedModuleTest : public testing::Test {
protected:
    static constexpr int kNoteOff = 0, kNoteOn = 1;
    static constexpr double kRate = 44100.0;

    PlayedModuleTest()
    {
        InstallSourceRoutines();
        sampling::InstallSampleModules();
        player = std::make_unique<TEnsembleOnNoAudio>();
        player->ensemble->SetSampleRate(float(kRate));
        top = player->ensemble->GetTopModule();
        gate = Insert(types::kGate);
        pitch = Insert(types::kNotePitch);
    }
    ~PlayedModuleTest() override
    {
        if (module)
            module->SetSampleMap(nullptr);
        map.Reset();
    }

    TSModul* Insert(TModuleType type) { return InsertInto(top, type); }

    // A fader at the top of its range, from min to max.
    TSModul* Fader(float min, float max)
    {
        TSModul* fader = Insert(types::kFader);
        fader->mpMem->mMin = min;
        fader->mpMem->mMax = max;
        SetFaderToTop(fader);
        return fader;
    }

    // The sample module of the test, its outputs `left` and `right` into the
    // Audio Out at 0 dB.
    TSModul* InsertPlayed(TModuleType type, int left, int right)
    {
        module = Insert(type);
        TSModul* out = Insert(types::kAudioOut);
        TSModul* level = Insert(types::kFader);
        SetLevelFaderToTop(level);
        Connect(module, left, out, 2);
        Connect(module, right, out, 3);
        Connect(level, 0, out, 1);
        return module;
    }

    // Makes sox write a 44.1 kHz 16-bit sound from its synth arguments (for
    // example "synth 0.5 sine 1000 vol 0.5") and gives it to the module's map;
    // answers the map's last entry (the new one when it has the highest split).
    IAudioFileMapEntry* LoadSox(const std::string& leaf, const std::string& synth)
    {
        const std::string path = folder / leaf;
        const std::string sox = "sox -n -r 44100 -b 16 " + path + " " + synth;
        EXPECT_EQ(std::system(sox.c_str()), 0);
        if (!map) {
            map.Reset(NewAudioFileMap(module, 0));
            module->SetSampleMap(map.Get());
        }
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr(path.c_str()));
        map->AddSample(*name);
        return map->EntryAt(map->GetEntryCount() - 1);
    }

    // The engine's lists built from the ensemble as it stands.
    void Rebuild()
    {
        top->ApplyVoiceSettings();
        player->port->RebuildLists(top);
    }

    // Both channels of `blocks` blocks from a note on, then the note off.
    std::vector<std::vector<float>> PlayChannels(int key, int blocks)
    {
        player->ensemble->DispatchMidi(kNoteOn, 0, key, 100);
        std::vector<std::vector<float>> channels = player->RenderChannels(blocks);
        player->ensemble->DispatchMidi(kNoteOff, 0, key, 0);
        return channels;
    }
    std::vector<float> Play(int key, int blocks) { return PlayChannels(key, blocks)[0]; }

    TScratchFolder folder;
    TMessageRecorder messages;
    std::unique_ptr<TEnsembleOnNoAudio> player;
    TSModul* top = nullptr;
    TSModul* gate = nullptr;
    TSModul* pitch = nullptr;
    TSModul* module = nullptr;
    EPtr<IAudioFileMap> map;
};

} // namespace qv::test
