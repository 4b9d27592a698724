// A sine tone written as a 16-bit mono WAV file at 44100 Hz into a fresh
// folder of its own, which goes with the object: the sound the sample
// benchmarks play.
#pragma once

#include "base/filename.h"
#include "sound/audiofile.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv {

class TToneFile {
public:
    // `frames` frames of amplitude 0.5 advancing by `radiansPerFrame`.
    TToneFile(int frames, double radiansPerFrame)
    {
        char folder[] = "/tmp/qvbench-XXXXXX";
        path = std::string(mkdtemp(folder)) + "/tone.wav";
        EPtr<IAudioBuf> tone(NewAudioBuf(1, 0, 32, 1, 44100, frames, 0));
        for (int i = 0; i < frames; ++i)
            tone->SetValue(i, float(0.5 * std::sin(double(i) * radiansPerFrame)), 0);
        TAudioFileSpec spec;
        spec.channels = 1;
        spec.frameCount = frames;
        EPtr<IAudioFile> file(CreateAudioFile(*Name(), spec, 0));
        file->Save(*tone, -1);
        file->Close();
    }
    ~TToneFile() { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }
    TToneFile(const TToneFile&) = delete;
    TToneFile& operator=(const TToneFile&) = delete;

    EPtr<IFileName> Name() const
    {
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr(path.c_str()));
        return name;
    }

    std::string path;
};

} // namespace qv
