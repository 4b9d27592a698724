// Sounds on disk and maps without an owner for the tests of shared sounds,
// sample maps and their records.
#pragma once

#include "base/messagerecorder.h"
#include "soundfiles.h"
#include "sound/audiofilemap.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace qv {

// A ramp of the given frames (value i / frames) at the rate, mono or stereo.
inline EPtr<IAudioBuf> Ramp(int frames, int rate, int channels = 1)
{
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, channels, rate, frames, 0));
    for (int i = 0; i < frames; ++i)
        sound->SetValue(i, float(i) / float(frames), -1);
    return sound;
}

class SoundMapTest : public testing::Test {
protected:
    ~SoundMapTest() override { EXPECT_EQ(GetSoundCount(), 0) << "a test left sounds in memory"; }

    // Writes a 16-bit file of a ramp with the root key and loop; answers its path.
    std::string WriteSound(const std::string& leaf, int frames = 1000, int rootKey = 60, int rate = 44100)
    {
        std::filesystem::create_directories(std::filesystem::path(scratch / leaf).parent_path());
        TAudioFileSpec spec;
        spec.channels = 1;
        spec.rate = rate;
        spec.frameCount = frames;
        spec.rootKey = rootKey;
        spec.loopStart = 10;
        spec.loopEnd = 20;
        const std::string path = scratch / leaf;
        SaveSound(path, spec, *Ramp(frames, rate));
        return path;
    }

    // A map without owner that the test owns.
    static EPtr<IAudioFileMap> NewMap(int analyse = 0) { return EPtr<IAudioFileMap>(NewAudioFileMap(nullptr, analyse)); }

    // An entry appended to the map at the split, without a sound.
    static IAudioFileMapEntry* AddAt(IAudioFileMap& map, int split)
    {
        IAudioFileMapEntry* entry = NewAudioFileMapEntry(&map);
        entry->SetLeftSplit(split);
        map.AddEntry(entry);
        return entry;
    }

    TScratchFolder scratch;
    TMessageRecorder messages;
};

} // namespace qv
