#include "sound/akaiprogram.h"

#include "base/message.h"
#include "sound/akaibank.h"
#include "sound/akaidevice.h"
#include "sound/akaisample.h"
#include "sound/audiofilemap.h"
#include "sound/filechunk.h"
#include "sound/samplefilter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv {

namespace {

// Names tried for a program's map before the last is taken whatever it holds.
constexpr int kMaxMapNames = 1000;
constexpr const char* kLeftOutLine = "left out: ";

// A part of a program a conversion left out, with why.
TStr LeftOutPart(const std::string& part, const TStr& why)
{
    return MakeStr((part + ": " + (why.IsEmpty() ? std::string("could not be read") : why.Std())).c_str());
}

// A 64-bit FNV-1a hash of what makes a program what it is.
class TFingerprint {
public:
    template <typename... T> void Add(const T&... values) { (AddBytes(&values, sizeof values), ...); }
    // The sample's header and its words as the disc holds them: two discs
    // may give one name, length and rate to different sounds.
    void AddSample(const AkaiSampleInfo& sample)
    {
        Add(sample.name);
        Add(sample.rootKey, sample.length, sample.start, sample.end, sample.loopStart, sample.loopLength);
        Add(sample.sampleRate, sample.nominalRate, sample.fineTune, sample.coarseTune);
        std::vector<int16_t> words;
        const int result = ALGetSampleData(sample, words);
        Add(result);
        if (result == kAkaiOk)
            AddBytes(words.data(), words.size() * sizeof words[0]);
        else
            ALForgetPendingError();
    }
    std::string Hex() const
    {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mHash));
        return text;
    }

private:
    void AddBytes(const void* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            mHash = (mHash ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    }

    uint64_t mHash = 14695981039346656037ull;
};

std::filesystem::path SourceRecordPath(IFileName& map) { return map.GetPath().Std() + ".source"; }

struct TSourceRecord {
    // The lines that name the program; empty without a record.
    std::string source;
    bool partial = false;
};

TSourceRecord ReadSourceRecord(IFileName& map)
{
    TSourceRecord record;
    std::ifstream in(SourceRecordPath(map));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kLeftOutLine, 0) == 0)
            record.partial = true;
        else
            record.source += line + "\n";
    }
    return record;
}

// Whether the map file holds the program whole, as its source record says.
bool HoldsWhole(IFileName& map, const std::string& source)
{
    const TSourceRecord record = ReadSourceRecord(map);
    return record.source == source && !record.partial && map.Exists() && IsWholeMapFile(map);
}

// Says which program of which disc the map holds and what it left out. A
// record that cannot be written only costs a conversion the next time.
void WriteSourceRecord(IFileName& map, const std::string& source, const std::vector<TStr>& leftOut)
{
    std::ofstream out(SourceRecordPath(map), std::ios::trunc);
    out << source;
    for (const TStr& part : leftOut)
        out << kLeftOutLine << part.Std() << "\n";
}

} // namespace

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
                AkaiFail("\nNot a stereo sample %s!", name);
            }
        }
    }
    for (int i = 0; i < zones; ++i) {
        if (mStereoSamples[size_t(i)])
            continue;
        mSamples[size_t(i)] = bank.FindSample(mInfo.zones[i].name);
        if (!mSamples[size_t(i)]) {
            AkaiFail("\nCould not find sample %s!", mInfo.zones[i].name);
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

void TAkaiKeyGroup::AddToMap(IAudioFileMap& map, const TStr& folder, const TSampleFilter& filter,
                             std::vector<TStr>& leftOut)
{
    for (int i = 0; i < mInfo.zoneCount; ++i) {
        TAkaiSample* sample = MapSample(i);
        if (!sample || !filter.Matches(mInfo, i))
            continue;
        EPtr<IAudioFileMapEntry> entry(NewAudioFileMapEntry(&map));
        if (!entry)
            continue;
        sample->PlaceIn(folder);
        IFileName& file = sample->GetAudioFileName();
        // A zone whose sound cannot be read from the disc gets no entry: it
        // would play silence.
        TAkaiFailures failures;
        if (sample->LoadData(entry.Get()) != 0) {
            AkaiFail("\nCould not read sample %s!", sample->GetName().CStr());
            sample->ReleaseBuffer(entry.Get());
            leftOut.push_back(LeftOutPart("sample " + sample->GetName().Std(), failures.Text()));
            continue;
        }
        // One the disk does not take ends the conversion: a map without it
        // would pass for a whole one.
        if (sample->SaveToFile(file) != 0) {
            AkaiFail("\nCould not write sample %s!", sample->GetName().CStr());
            sample->ReleaseBuffer(entry.Get());
            RaiseErrorWith(kMsgNoSpace, file.GetPath());
        }
        try {
            SetEntryParameters(*entry, file, sample->GetInfo(), mInfo.zones[i]);
        } catch (const TError&) {
            sample->ReleaseBuffer(entry.Get());
            leftOut.push_back(LeftOutPart("sample " + sample->GetName().Std(), CaughtErrorText()));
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
        AkaiFail("\nKeyGroup init error = %d", result);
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
    mLeftOut.clear();
    const int count = GetKeyGroupCount();
    for (int i = 0; i < count; ++i) {
        SetPercent(float(i * 100 / count));
        TAkaiFailures failures;
        if (TAkaiKeyGroup* group = GetKeyGroup(i))
            group->AddToMap(*map, folder, filter, mLeftOut);
        else
            mLeftOut.push_back(LeftOutPart("key group " + std::to_string(i + 1), failures.Text()));
    }
    return map.Release();
}

std::string TAkaiProgram::SourceText()
{
    TFingerprint disc;
    const AkaiBankInfo& bank = mBank.GetInfo();
    disc.Add(bank.name);
    disc.Add(bank.sampleCount, bank.programCount, bank.totalBytes);
    disc.Add(mInfo.header.name);
    disc.Add(mInfo.header.params15to42, mInfo.header.params44to55, mInfo.header.params56to71);
    for (int i = 0; i < GetKeyGroupCount(); ++i) {
        TAkaiKeyGroup* group = GetKeyGroup(i);
        disc.Add(group != nullptr);
        if (!group)
            continue;
        const AkaiKeyGroupInfo& info = group->GetInfo();
        disc.Add(info.params, info.zoneCount);
        for (int z = 0; z < std::clamp(info.zoneCount, 0, kAkaiZones); ++z) {
            const AkaiZoneInfo& zone = info.zones[z];
            disc.Add(zone.name);
            disc.Add(zone.lowVelocity, zone.highVelocity, zone.fineTune, zone.coarseTune, zone.pan, zone.playbackMode);
            TAkaiStereoSample* pair = group->GetStereoSample(z);
            if (pair)
                disc.AddSample(pair->GetPartnerInfo());
            if (TAkaiSample* sample = pair ? pair : group->GetSample(z))
                disc.AddSample(sample->GetInfo());
        }
    }
    return "disc " + disc.Hex() + "\nprogram " + std::to_string(bank.partition + 1) + "/" +
           std::to_string(bank.volume + 1) + "/" + std::to_string(mIndex + 1) + " " + mInfo.header.name + "\n";
}

int TAkaiProgram::ConvertToMap(const TStr& name, TStr& folder, const TSampleFilter& filter)
{
    EPtr<IFileName> file(NewFileName());
    if (!file)
        return 1;
    file->SetFolder(folder);
    file->SetType(kFileMap);
    const std::string source = SourceText();
    // The first name that is free or holds a map of this program; one of
    // another disc or program keeps its own.
    for (int n = 1;; ++n) {
        file->SetName(n == 1 ? name : name + MakeStr((" " + std::to_string(n)).c_str()));
        if (!file->Exists() || ReadSourceRecord(*file).source == source || n == kMaxMapNames)
            break;
    }
    mLeftOut.clear();
    if (HoldsWhole(*file, source)) {
        folder = file->GetPath();
        return 0;
    }
    try {
        EPtr<IAudioFileMap> map(BuildMap(folder, filter, nullptr));
        if (map) {
            map->SetQuiet();
            map->Save(*file, 0);
            WriteSourceRecord(*file, source, mLeftOut);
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
