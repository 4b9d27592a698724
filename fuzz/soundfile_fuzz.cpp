// libFuzzer target of the WAV and AIFF readers: any bytes, written to a file
// named .wav (first byte even) or .aif (odd), must open and load or be
// refused with a message, without a crash, a leak or undefined behaviour.
#include "fuzzinput.h"

#include "sound/analysis.h"
#include "sound/audiofile.h"

#include <algorithm>

namespace {

void ReadOnce(const uint8_t* data, size_t size)
{
    using namespace qv;
    static fuzz::TInputFile wav(".wav");
    static fuzz::TInputFile aif(".aif");
    EPtr<IFileName> name = ((data[0] & 1) ? aif : wav).Holding(data + 1, size - 1);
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
    qv::fuzz::SilenceMessages();
    if (size > 0)
        ReadOnce(data, size);
    return 0;
}
