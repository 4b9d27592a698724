// Loading a minute of stereo 16-bit WAV into a float sound (bytes per second
// of file), and converting 44.1 kHz to 48 kHz (frames per second).
#include "base/filename.h"
#include "base/message.h"
#include "sound/audiofile.h"
#include "sound/rateconverter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <stdlib.h>
#include <string>

using namespace qv;

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 60 * kRate;

// 0.0627 radians per frame is about 440 Hz at 44100 Hz (0.0627 * 44100 / 2π), with peaks at 0.5.
float Tone(int frame) { return 0.5f * std::sin(0.0627f * float(frame)); }

// A minute of a stereo tone saved as WAV in a fresh folder.
struct TMinuteFile {
    TMinuteFile()
    {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        name->SetPath(MakeStr((folder + "/minute.wav").c_str()));
        EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 2, kRate, kFrames, 0));
        for (int f = 0; f < kFrames; ++f)
            sound->SetValue(f, Tone(f), -1);
        TAudioFileSpec spec;
        spec.frameCount = kFrames;
        EPtr<IAudioFile> file(CreateAudioFile(*name, spec, 0));
        file->Save(*sound, -1);
        file->Close();
    }
    // Takes the WAV with the folder, so the object must outlive every open of its file.
    ~TMinuteFile() { std::filesystem::remove_all(folder); }

    std::string folder;
    EPtr<IFileName> name{NewFileName()};
};

void LoadMinuteOfWav(benchmark::State& state)
{
    TMinuteFile minute;
    // Made once, outside the timed loop: each pass times opening the file and loading into this
    // same buffer.
    EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 2, kRate, kFrames, 4));
    for (auto _ : state) {
        EPtr<IAudioFile> file(OpenAudioFile(*minute.name, 1024, 0));
        file->Load(*sound);
        benchmark::ClobberMemory();
    }
    if (sound->GetValue(kFrames / 2 + 25, 1) == 0.0f)
        state.SkipWithError("the loaded sound is silent");
    // Four bytes a frame, two channels of 16 bits: 10,584,000 bytes a pass, header not counted.
    state.SetBytesProcessed(state.iterations() * int64_t(kFrames) * 4);
}

void Convert44100To48000(benchmark::State& state)
{
    constexpr int kBlock = 1024;
    TChannelBuffer in(2, 2, kRate, kBlock);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
            in.Channel(c)[i] = Tone(i);
    TRateConverter converter(2, 48000, kRate);
    float level = 0.0f;
    for (auto _ : state) {
        // 1024 frames in correspond to about 1114.6 out (1024 * 48000 / 44100), so the count comes
        // from the converter.
        const int written = converter.Process(in, kBlock);
        // Absolute values, so that samples of opposite sign cannot cancel to a false silence.
        level += std::fabs(converter.Output().Channel(1)[written / 2]);
        benchmark::DoNotOptimize(written);
    }
    if (level == 0.0f)
        state.SkipWithError("the converted sound is silent");
    // Counts input frames, not the frames written.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

} // namespace

BENCHMARK(LoadMinuteOfWav)->Unit(benchmark::kMillisecond);
BENCHMARK(Convert44100To48000);
