// libFuzzer target of the sample-map file: any bytes, opened as a map file,
// must be read or refused without a crash, a leak or undefined behaviour,
// and every entry of a map that was read must play at a finite pitch with
// its root key on the keyboard. Seeds: seeds/mapfile, maps whose sounds are
// embedded interleaved and one array per channel, at every sample width.
#include "fuzzinput.h"

#include "sound/audiofilemap.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    fuzz::SilenceMessages();
    static fuzz::TInputFile input(".map");
    EPtr<IFileName> name = input.Holding(data, size);
    EPtr<IAudioFileMap> map(NewAudioFileMap(nullptr, 0));
    try {
        map->Load(*name);
    } catch (const TError&) {
    }
    for (int i = 0; i < map->GetEntryCount(); ++i) {
        const IAudioFileMapEntry* entry = map->EntryAt(i);
        if (entry->GetSound() && !std::isfinite(entry->GetPitchFactor()))
            std::abort();
        if (entry->GetRootKey() < 0 || entry->GetRootKey() > 127)
            std::abort();
    }
    map->RemoveAll();
    return 0;
}
