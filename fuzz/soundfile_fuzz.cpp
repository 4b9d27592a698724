// libFuzzer target of the WAV and AIFF readers: any bytes, written to a file
// named .wav (first byte even) or .aif (odd), must open and load or be
// refused with a message, without a crash, a leak or undefined behaviour.
#include "base/filename.h"
#include "base/message.h"
#include "sound/analysis.h"
#include "sound/audiofile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

namespace {

class TSilentSink : public qv::IMessageSink {
public:
    qv::TButton Show(const qv::TStr&, const qv::TStr&, int) override { return qv::TButton::Ok; }
};

// One folder for the whole run, removed with its files at exit.
struct TRunFolder {
    TRunFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvfuzz-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TRunFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

const std::string& Folder()
{
    static const TRunFolder folder;
    return folder.path;
}

void ReadOnce(const uint8_t* data, size_t size)
{
    using namespace qv;
    const std::string path = Folder() + ((data[0] & 1) ? "/input.aif" : "/input.wav");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr(path.c_str()));
    try {
        EPtr<IAudioFile> file(OpenAudioFile(*name, 64, 0));
        EPtr<IAudioBuf> sound(NewAudioBuf(1, 0, 32, 2, 44100, std::min(file->GetFrameCount(), 4096), 4));
        file->Load(*sound);
        EPtr<IAudioAnalysis> analysis(file->TakeAnalysis());
        if (analysis) {
            int position = file->GetFrameCount() / 2;
            float length = 100.0f;
            analysis->SnapSpan(position, length);
        }
    } catch (const TError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TSilentSink sink;
    static bool installed = (qv::SetMessageSink(&sink), true);
    (void)installed;
    if (size > 0)
        ReadOnce(data, size);
    return 0;
}
