// libFuzzer target of the sampler CD reader: the input patches the bytes of a
// small synthetic disc (records of a 3-byte offset, a length byte and that
// many bytes; the first input byte cuts the disc to 1..64 blocks, and the
// empty input leaves it whole), and every
// entry point then walks the damaged disc. Each call must answer a code,
// without a crash, a read outside a buffer or undefined behaviour.
#include "fuzzinput.h"

#include "base/message.h"
#include "sound/akaiimage.h" // tests/sound
#include "sound/akaireader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using namespace qv;

class TCancellingSink : public IMessageSink {
public:
    TButton Show(const TStr&, const TStr&, int) override { return TButton::Cancel; }
};

std::vector<uint8_t> PatchedDisc(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> disc = StandardAkaiDisc().bytes;
    const size_t blocks = size > 0 ? size_t(data[0]) % 64 + 1 : 64;
    std::vector<uint8_t> image(disc.begin(), disc.begin() + ptrdiff_t(blocks * kAkaiBlockBytes));
    return size > 0 ? fuzz::Patched(std::move(image), data + 1, size - 1) : image;
}

// At most a few of each level: a damaged directory may list the same
// volume or file thousands of times.
constexpr int kMostPerLevel = 4;

void WalkProgram(const AkaiBankInfo& bank, const char* name)
{
    AkaiProgramInfo program;
    if (ALGetProgram(bank, name, program) != kAkaiOk)
        return;
    for (int k = 0; k < std::min(program.header.KeyGroupCount(), kMostPerLevel); ++k) {
        AkaiKeyGroupInfo group;
        if (ALGetKeyGroup(program, k, group) != kAkaiOk)
            continue;
        for (int z = 0; z < group.zoneCount; ++z) {
            AkaiSampleInfo sample;
            int16_t semitones = 0;
            int16_t cents = 0;
            if (ALGetSample(bank, group.zones[z].name, sample) == kAkaiOk)
                ALGetTuning(group, sample, group.zones[z], semitones, cents);
        }
    }
}

void WalkBank(int partition, int volume)
{
    AkaiBankInfo bank;
    if (ALGetBank(partition, volume, bank) != kAkaiOk)
        return;
    char name[kAkaiNameChars + 1];
    int size = 0;
    int index = 0;
    for (int n = 0; n < std::min(bank.sampleCount, kMostPerLevel); ++n) {
        AkaiSampleInfo sample;
        std::vector<int16_t> words;
        if (ALGetSampleName(bank, n, name) == kAkaiOk && ALGetSampleSize(bank, n, size) == kAkaiOk
            && ALGetSampleIndex(bank, name, index) == kAkaiOk && ALGetSample(bank, name, sample) == kAkaiOk)
            ALGetSampleData(sample, words);
    }
    for (int n = 0; n < std::min(bank.programCount, kMostPerLevel); ++n)
        if (ALGetProgramName(bank, n, name) == kAkaiOk && ALGetProgramIndex(bank, name, index) == kAkaiOk)
            WalkProgram(bank, name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TCancellingSink sink;
    static bool installed = (SetMessageSink(&sink), true);
    (void)installed;
    AkaiOpenReader(std::make_unique<TMemoryDrives>(std::vector<std::vector<uint8_t>> {PatchedDisc(data, size)}));
    int count = 0;
    if (ALGetNumDevices(count) == kAkaiOk && ALSetDevice(0) == kAkaiOk && ALIsAkaiCD()
        && ALGetNumPartitions(count) == kAkaiOk) {
        for (int p = 0; p < std::min(count, kMostPerLevel); ++p) {
            int banks = 0;
            if (ALGetNumBanks(p, banks) != kAkaiOk)
                continue;
            for (int v = 0; v < std::min(banks, kMostPerLevel); ++v)
                WalkBank(p, v);
        }
    }
    AkaiCloseReader();
    return 0;
}
