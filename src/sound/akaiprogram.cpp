#include "sound/akaiprogram.h"

#include "sound/akaibank.h"
#include "sound/akaidevice.h"
#include "sound/akaisample.h"

namespace qv {

int TAkaiKeyGroup::Init()
{
    const int zones = mInfo.zoneCount;
    TAkaiBank& bank = mProgram.GetBank();
    for (int i = 0; i < zones; ++i) {
        const char* name = mInfo.zones[i].name;
        if (AkaiStereoSide(name) != 1)
            continue;
        for (int j = 0; j < zones; ++j) {
            if (j == i || !AkaiIsStereoPair(name, mInfo.zones[j].name))
                continue;
            if (TAkaiStereoSample* pair = bank.FindStereoSample(name)) {
                mStereoSamples[size_t(i)] = pair;
                mStereoSamples[size_t(j)] = pair;
            } else {
                AkaiPrint("\nNot a stereo sample %s!", name);
            }
        }
    }
    for (int i = 0; i < zones; ++i) {
        if (mStereoSamples[size_t(i)])
            continue;
        mSamples[size_t(i)] = bank.FindSample(mInfo.zones[i].name);
        if (!mSamples[size_t(i)]) {
            AkaiPrint("\nCould not find sample %s!", mInfo.zones[i].name);
            return 2;
        }
    }
    return 0;
}

TAkaiSample* TAkaiKeyGroup::GetSample(int zone) const
{
    return zone >= 0 && zone < kAkaiZones ? mSamples[size_t(zone)] : nullptr;
}

TAkaiStereoSample* TAkaiKeyGroup::GetStereoSample(int zone) const
{
    return zone >= 0 && zone < kAkaiZones ? mStereoSamples[size_t(zone)] : nullptr;
}

TAkaiProgram::TAkaiProgram(TAkaiBank& bank, const AkaiProgramInfo& info)
    : mBank(bank), mInfo(info), mKeyGroups(size_t(info.header.KeyGroupCount()))
{
}

TAkaiProgram::~TAkaiProgram() = default;

int TAkaiProgram::Init() { return ALGetProgramIndex(mBank.GetInfo(), mInfo.header.name, mIndex); }

TAkaiKeyGroup* TAkaiProgram::GetKeyGroup(int index)
{
    return AkaiGetSlot(mKeyGroups, index,
                       [&](std::unique_ptr<TAkaiKeyGroup>& group) { return LoadKeyGroup(group, index); });
}

int TAkaiProgram::LoadKeyGroup(std::unique_ptr<TAkaiKeyGroup>& group, int index)
{
    AkaiKeyGroupInfo info;
    if (const int result = ALGetKeyGroup(mInfo, index, info))
        return result;
    group = std::make_unique<TAkaiKeyGroup>(*this, info);
    if (const int result = group->Init()) {
        AkaiPrint("\nKeyGroup init error = %d", result);
        return result;
    }
    return kAkaiOk;
}

} // namespace qv
