// Sounds written to a scratch folder and a sample map for a test module.
#pragma once

#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "sound/audiofilemap.h"
#include "model/modules/smodul.h"
#include "sound/soundfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>

namespace qv::test {

// A float sound file of `frames` frames whose sample i of channel c is value(i, c).
struct TSoundSpec {
    int frames = 1000;
    int rate = 44100;
    int channels = 1;
    int rootKey = 60;
    int loopStart = 0;
    int loopEnd = 0;
    std::function<float(int frame, int channel)> value = [](int i, int) { return float(i) * 0.001f; };
};

// A stereo sound for comparing renders bit for bit: a sine of another
// period on each channel plus a small saw, so that no two frames are alike.
inline float BitsSoundValue(int i, int channel)
{
    return std::sin(float(i) * (0.05f + 0.02f * float(channel))) * 0.8f + float(i % 7) * 0.01f;
}

class TSampleMapScratch {
public:
    explicit TSampleMapScratch(TSModul& owner) : map(NewAudioFileMap(&owner, 0)), mOwner(owner)
    {
        owner.SetSampleMap(map.Get());
    }
    ~TSampleMapScratch()
    {
        mOwner.SetSampleMap(nullptr);
        map->RemoveAll();
    }

    // Writes the sound as a float WAV file, adds it to the map as an entry at
    // its root key and sets the sound's loop window.
    IAudioFileMapEntry* Add(const std::string& leaf, const TSoundSpec& s = {})
    {
        std::string data;
        for (int i = 0; i < s.frames; ++i)
            for (int c = 0; c < s.channels; ++c) {
                const float v = s.value(i, c);
                data.append(reinterpret_cast<const char*>(&v), sizeof v);
            }
        const std::string key = s.rootKey == 60 ? std::string() : Smpl(0, 0, 0, s.rootKey);
        const std::string path = folder / leaf;
        std::ofstream(path, std::ios::binary) << Riff(Fmt(s.channels, s.rate, 32, 3) + key + Chunk("data", data));
        EPtr<IFileName> name = NameOf(path);
        map->AddSample(*name);
        IAudioFileMapEntry* entry = map->Lookup(float(s.rootKey), 0);
        entry->GetSound()->SetLoopStart(s.loopStart);
        entry->GetSound()->SetLoopEnd(s.loopEnd);
        return entry;
    }

    TScratchFolder folder;
    TMessageRecorder messages;
    EPtr<IAudioFileMap> map;

private:
    TSModul& mOwner;
};

} // namespace qv::test
