#include "sound/akaiprogram.h"

#include "base/message.h"
#include "sound/akaibank.h"
#include "sound/akaidevice.h"
#include "sound/akaisample.h"
#include "sound/audiofilemap.h"
#include "sound/filechunk.h"
#include "sound/samplefilter.h"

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

TAkaiSample* TAkaiKeyGroup::MapSample(int zone) const
{
    if (TAkaiStereoSample* pair = mStereoSamples[size_t(zone)])
        return AkaiStereoSide(mInfo.zones[zone].name) == 2 ? nullptr : pair;
    return mSamples[size_t(zone)];
}

void TAkaiKeyGroup::AddToMap(IAudioFileMap& map, const TStr& folder, const TSampleFilter& filter)
{
    for (int i = 0; i < mInfo.zoneCount; ++i) {
        TAkaiSample* sample = MapSample(i);
        if (!sample || !filter.Matches(mInfo, i))
            continue;
        EPtr<IAudioFileMapEntry> entry(NewAudioFileMapEntry(&map));
        if (!entry)
            continue;
        IFileName& file = sample->GetAudioFileName();
        file.SetFolder(folder);
        // A zone whose sound cannot be read from the disc gets no entry: it
        // would play silence.
        if (sample->LoadData(entry.Get()) != 0) {
            AkaiPrint("\nCould not read sample %s!", sample->GetName().CStr());
            sample->ReleaseBuffer(entry.Get());
            continue;
        }
        // One the disk does not take ends the conversion: a map without it
        // would pass for a whole one.
        if (sample->SaveToFile(file) != 0) {
            AkaiPrint("\nCould not write sample %s!", sample->GetName().CStr());
            sample->ReleaseBuffer(entry.Get());
            RaiseErrorWith(kMsgNoSpace, file.GetPath());
        }
        try {
            SetEntryParameters(*entry, file, sample->GetInfo(), mInfo.zones[i]);
        } catch (const TError&) {
            sample->ReleaseBuffer(entry.Get());
            continue;
        }
        if (sample->GetChannels() == 2)
            entry->SetPan(0.0f);
        IAudioFileMapEntry* added = entry.Release();
        map.AddEntry(added);
        sample->ReleaseBuffer(added);
    }
}

void TAkaiKeyGroup::SetEntryParameters(IAudioFileMapEntry& entry, IFileName& file, const AkaiSampleInfo& sample,
                                       const AkaiZoneInfo& zone) const
{
    int16_t semitones = 0;
    int16_t cents = 0;
    ALGetTuning(mInfo, sample, zone, semitones, cents);
    entry.SetSound(file);
    entry.SetTune(semitones);
    entry.SetDetune(cents);
    entry.SetLeftSplit(mInfo.LowKey());
    entry.SetRootKey(sample.rootKey);
    entry.SetLoopAlternate(0);
    entry.SetLoopStart(sample.loopStart);
    entry.SetLoopEnd(sample.loopStart + sample.loopLength);
    entry.SetLoopInRelease(zone.playbackMode == 0);
    entry.SetLoopOn(zone.playbackMode != 2 && sample.loopLength >= 11);
    entry.SetLoopBackward(0);
    // The sound holds the words from the start marker to the end marker, so
    // the entry plays all of it.
    entry.SetStart(0);
    entry.SetEnd(sample.end - sample.start);
    entry.SetTempo(1);
    entry.SetGain(0);
    entry.SetPan(zone.pan * 0.02f);
    entry.SetUseAnalysis(0);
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

IAudioFileMap* TAkaiProgram::BuildMap(const TStr& folder, const TSampleFilter& filter, TSModul* owner)
{
    // Held while it fills: a sound that cannot be written raises, and the map must not outlive it.
    EPtr<IAudioFileMap> map(NewAudioFileMap(owner, 0));
    if (!map)
        return nullptr;
    const int count = GetKeyGroupCount();
    for (int i = 0; i < count; ++i) {
        SetPercent(float(i * 100 / count));
        if (TAkaiKeyGroup* group = GetKeyGroup(i))
            group->AddToMap(*map, folder, filter);
    }
    return map.Release();
}

int TAkaiProgram::ConvertToMap(const TStr& name, TStr& folder, const TSampleFilter& filter)
{
    EPtr<IFileName> file(NewFileName());
    if (!file)
        return 1;
    file->SetFolder(folder);
    file->SetName(name);
    file->SetType(kFileMap);
    if (file->Exists() && IsWholeMapFile(*file)) {
        folder = file->GetPath();
        return 0;
    }
    try {
        EPtr<IAudioFileMap> map(BuildMap(folder, filter, nullptr));
        if (map) {
            map->SetQuiet();
            map->Save(*file, 0);
            folder = file->GetPath();
            return 0;
        }
        folder = MakeStr("Could not create map file");
    } catch (const TError&) {
        folder = MakeStr("Could not create map file ") + file->GetPath() + MakeStr(": ") + CaughtErrorText();
    }
    return 1;
}

} // namespace qv
