// TAkaiProgram, a program of a sampler disc, and its key groups
// (TAkaiKeyGroup): a key range with up to four zones, each naming the
// sample it plays. A key group resolves its zones' samples through the bank:
// a left half whose partner another zone names becomes one stereo sample for
// both zones; every other zone plays its mono sample. UI thread.
#pragma once

#include "base/progress.h"
#include "sound/akaireader.h"

#include <array>
#include <memory>
#include <vector>

namespace qv {

class TAkaiBank;
class TAkaiProgram;
class TAkaiSample;
class TAkaiStereoSample;

class TAkaiKeyGroup : public TProgressWorker {
public:
    TAkaiKeyGroup(TAkaiProgram& program, const AkaiKeyGroupInfo& info) : mProgram(program), mInfo(info) {}

    // Resolves the zones' samples: 0, or 2 when a zone's sample is missing.
    int Init();
    const AkaiKeyGroupInfo& GetInfo() const { return mInfo; }
    // The zone's mono (stereo) sample; null outside zones 0..3 or when it has
    // none.
    TAkaiSample* GetSample(int zone) const;
    TAkaiStereoSample* GetStereoSample(int zone) const;

private:
    TAkaiProgram& mProgram;
    AkaiKeyGroupInfo mInfo;
    std::array<TAkaiSample*, kAkaiZones> mSamples {};
    std::array<TAkaiStereoSample*, kAkaiZones> mStereoSamples {};
};

class TAkaiProgram : public TProgressWorker {
public:
    TAkaiProgram(TAkaiBank& bank, const AkaiProgramInfo& info);
    ~TAkaiProgram() override;

    // Finds the program's index in its bank; an entry point's code.
    int Init();
    TAkaiBank& GetBank() const { return mBank; }
    const AkaiProgramInfo& GetInfo() const { return mInfo; }
    int GetIndex() const { return mIndex; }
    int GetKeyGroupCount() const { return int(mKeyGroups.size()); }
    // Null outside the key groups, or when the key group cannot be read or
    // misses a sample.
    TAkaiKeyGroup* GetKeyGroup(int index);

private:
    int LoadKeyGroup(std::unique_ptr<TAkaiKeyGroup>& group, int index);

    TAkaiBank& mBank;
    AkaiProgramInfo mInfo;
    int mIndex = -1;
    std::vector<std::unique_ptr<TAkaiKeyGroup>> mKeyGroups;
};

} // namespace qv
