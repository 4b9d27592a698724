#include "sound/akaiprogram.h"

#include "base/file.h"
#include "base/filemessages.h"
#include "base/message.h"
#include "base/stream.h"
#include "sound/akaibank.h"
#include "sound/akaidevice.h"
#include "sound/akaisample.h"
#include "sound/audiofilebuf.h"
#include "sound/audiofilemap.h"
#include "sound/samplefilter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace qv {

namespace {

// Names tried for a program's map before the conversion gives up.
constexpr int kMaxMapNames = 1000;
constexpr const char* kLeftOutLine = "left out: ";

// Notes a part of a program a conversion left out, with why, once: zones
// that play one sample the disc cannot give name it once.
void LeaveOut(std::vector<TStr>& leftOut, const std::string& part, const std::string& why)
{
    const TStr line = MakeStr((part + ": " + why).c_str());
    if (std::none_of(leftOut.begin(), leftOut.end(), [&](const TStr& kept) { return kept.Equal(line); }))
        leftOut.push_back(line);
}

// A 64-bit FNV-1a hash of what makes a program what it is.
class TFingerprint {
public:
    template <typename... T> void Add(const T&... values) { (AddBytes(&values, sizeof values), ...); }
    // The sample's half's header and its words as the disc holds them: two
    // discs may give one name, length and rate to different sounds.
    void AddSample(const TAkaiSample& sample, int half, const AkaiSampleInfo& info)
    {
        Add(info.name);
        Add(info.rootKey, info.length, info.start, info.end, info.loopStart, info.loopLength);
        Add(info.sampleRate, info.nominalRate, info.fineTune, info.coarseTune);
        const std::vector<int16_t>* words = nullptr;
        const int result = sample.Words(half, words);
        Add(result);
        if (result == kAkaiOk)
            AddBytes(words->data(), words->size() * sizeof (*words)[0]);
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

// A record is a few lines a sound; anything far longer is not one of ours.
constexpr int64_t kMaxRecordBytes = 1 << 20;
constexpr std::string_view kRecordSuffix = ".source";

std::string SourceRecordPath(const std::string& map) { return map + std::string(kRecordSuffix); }

struct TSourceRecord {
    // The lines that name the program; empty without a record.
    std::string source;
    // The fingerprints of the map file and of each sound it plays, by path.
    std::string map;
    std::vector<std::pair<std::string, std::string>> sounds;
    // The fingerprint of the earlier conversion's map the recorded one
    // replaces: a conversion ended before its map took that one's place
    // leaves it, and it is no map of the user's.
    std::string replaced;
    bool partial = false;
};

// The record's bytes; false for anything but a regular file of a record's
// size (a link, a pipe or a device is never opened, let alone waited on).
bool ReadRecordText(const std::string& path, std::string& text)
{
    int64_t size = 0;
    const int fd = OpenRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW, 0, &size);
    if (fd < 0)
        return false;
    bool read = size <= kMaxRecordBytes;
    text.resize(read ? size_t(size) : 0);
    for (size_t done = 0; read && done < text.size();) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        read = n > 0;
        done += read ? size_t(n) : 0;
    }
    ::close(fd);
    return read;
}

// False when there is no record of ours: none, or a line it never writes.
bool ReadSourceRecord(const std::string& path, TSourceRecord& record)
{
    std::string text;
    if (!ReadRecordText(path, text) || (!text.empty() && text.back() != '\n'))
        return false;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (line.rfind(kLeftOutLine, 0) == 0)
            record.partial = true;
        else if (key == "disc" || key == "program")
            record.source += line + "\n";
        else if (key == "map")
            record.map = rest;
        else if (key == "replaces")
            record.replaced = rest;
        else if (key == "sound" && rest.find(' ') != std::string::npos)
            record.sounds.emplace_back(rest.substr(rest.find(' ') + 1), rest.substr(0, rest.find(' ')));
        else
            return false;
    }
    return !record.map.empty();
}

bool StillHolds(const std::string& path, const std::string& fingerprint)
{
    return !fingerprint.empty() && AkaiFileFingerprint(path, fingerprint) == fingerprint;
}

// The sounds every conversion record in the folder lists.
TAkaiRecordedSounds RecordedSoundsIn(const TStr& folder)
{
    TAkaiRecordedSounds recorded;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder.Std(), error), end; !error && it != end; it.increment(error)) {
        TSourceRecord record;
        if (it->path().native().ends_with(kRecordSuffix) && ReadSourceRecord(it->path().native(), record))
            for (const auto& [path, fingerprint] : record.sounds)
                recorded.Add(path, fingerprint);
    }
    return recorded;
}

// What a map name holds for the program of this source.
enum class TMapSlot {
    Free,    // nothing under the map's name nor the record's
    Whole,   // this program's map, whole, every sound it plays as converted
    Stale,   // this program's map as converted, or none, but not whole: converted anew in place
    Changed, // this program's map as the user changed it since: kept, and told
    Unrecorded, // a map with no record of ours beside it: kept, and told
    Other,   // another program's, or a file the program cannot call its own
};

bool IsTold(TMapSlot slot) { return slot == TMapSlot::Changed || slot == TMapSlot::Unrecorded; }
bool IsKept(TMapSlot slot) { return IsTold(slot) || slot == TMapSlot::Other; }

TMapSlot ClassifySlot(IFileName& map, const std::string& source)
{
    const std::string path = map.GetPath().Std();
    if (!AkaiNameTaken(path) && !AkaiNameTaken(SourceRecordPath(path)))
        return TMapSlot::Free;
    TSourceRecord record;
    if (!ReadSourceRecord(SourceRecordPath(path), record))
        return AkaiNameTaken(path) ? TMapSlot::Unrecorded : TMapSlot::Other;
    if (record.source != source)
        return TMapSlot::Other;
    if (!AkaiNameTaken(path) || StillHolds(path, record.replaced))
        return TMapSlot::Stale;
    if (!StillHolds(path, record.map)) {
        // Only a regular file is the user's map: a link keeps the file it names, untold.
        std::error_code error;
        return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular
                   ? TMapSlot::Changed
                   : TMapSlot::Other;
    }
    const bool soundsAsConverted = std::all_of(record.sounds.begin(), record.sounds.end(), [](const auto& sound) {
        return StillHolds(sound.first, sound.second);
    });
    return !record.partial && soundsAsConverted ? TMapSlot::Whole : TMapSlot::Stale;
}

// The sound files the map plays, each once.
std::vector<std::string> SoundsOf(const IAudioFileMap& map)
{
    std::vector<std::string> sounds;
    for (int i = 0; i < map.GetEntryCount(); ++i) {
        IAudioFileBuf* sound = map.EntryAt(i)->GetSound();
        const std::string path = sound ? sound->GetFileName()->GetPath().Std() : std::string();
        if (!path.empty() && std::find(sounds.begin(), sounds.end(), path) == sounds.end())
            sounds.push_back(path);
    }
    return sounds;
}

// A stream into memory: the map's bytes are known before its file is written.
class TByteSink : public TInOut {
public:
    void WriteBytes(const void* data, int n) override { bytes.append(static_cast<const char*>(data), size_t(n)); }
    int WriteBytesLater(const void* data, int n) override
    {
        WriteBytes(data, n);
        return 0;
    }
    int IsWritePending() override { return 0; }
    int ReadBytes(void*, int) override { return 0; }
    int ReadBytesLater(void*, int) override { return 0; }
    int IsOpen() override { return 1; }
    int OpenRead(IFileName*, int) override { return 0; }
    int Create(IFileName*, int) override { return 1; }
    int64_t Remaining() override { return 0; }

    std::string bytes;
};

// The bytes of the map file under the name: the map takes the name, which its
// file holds.
std::string MapFileBytes(IAudioFileMap& map, IFileName& file)
{
    map.GetMapFileName()->Assign(file);
    TByteSink sink;
    map.WriteToStream(sink, 0);
    return sink.bytes;
}

// Writes a whole file through a part file, or raises.
void SaveText(const std::string& path, const std::string& text)
{
    EPtr<IFileName> name(NewFileName());
    if (!name)
        RaiseError(kMsgMemoryLow);
    name->SetPath(MakeStr(path.c_str()));
    SaveFileReplacing(*name, [&](IFile& file) { file.WriteBytes(text.data(), int(text.size())); });
}

// Puts the record back as it was before a failed conversion, when the failed
// one had replaced it: the earlier text, or no record where there was none.
// A failure on the way leaves the new record, which knows the map that is
// there as an earlier conversion's.
void PutRecordBack(const std::string& path, const std::string& written, const std::string* before)
{
    std::string now;
    if (!ReadRecordText(path, now) || now != written)
        return;
    try {
        if (before)
            SaveText(path, *before);
        else
            ::unlink(path.c_str());
    } catch (const TError&) {
    }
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
            mMissingSample = std::string(mInfo.zones[i].name, strnlen(mInfo.zones[i].name, sizeof mInfo.zones[i].name));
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
                             std::vector<TStr>& leftOut, TAkaiSoundFiles& sounds)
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
        if (sample->LoadData(entry.Get()) != 0) {
            AkaiFail("\nCould not read sample %s!", sample->GetName().CStr());
            sample->ReleaseBuffer(entry.Get());
            LeaveOut(leftOut, "sample " + sample->GetName().Std(), "its sound could not be read from the disc");
            continue;
        }
        // One the disk does not take ends the conversion, with why: a map
        // without it would pass for a whole one.
        try {
            if (sample->SaveToFile(file, sounds.recorded))
                sounds.created.push_back(file.GetPath().Std());
        } catch (const TError&) {
            AkaiFail("\nCould not write sample %s!", sample->GetName().CStr());
            sample->ReleaseBuffer(entry.Get());
            RethrowError();
        }
        try {
            SetEntryParameters(*entry, file, sample->GetInfo(), mInfo.zones[i]);
        } catch (const TError&) {
            sample->ReleaseBuffer(entry.Get());
            LeaveOut(leftOut, "sample " + sample->GetName().Std(), CaughtErrorText().Std());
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
    : mBank(bank), mInfo(info), mKeyGroups(size_t(info.header.KeyGroupCount())),
      mKeyGroupFailures(mKeyGroups.size(), "it could not be read from the disc")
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
    std::string& failure = mKeyGroupFailures[size_t(index)];
    if (const int result = ALGetKeyGroup(mInfo, index, info)) {
        failure = "its record could not be read from the disc";
        return result;
    }
    group = std::make_unique<TAkaiKeyGroup>(*this, info);
    if (const int result = group->Init()) {
        AkaiFail("\nKeyGroup init error = %d", result);
        failure = "its sample " + group->MissingSample() + " could not be read from the disc";
        return result;
    }
    return kAkaiOk;
}

IAudioFileMap* TAkaiProgram::BuildMap(const TStr& folder, const TSampleFilter& filter, TSModul* owner,
                                      TAkaiSoundFiles& sounds)
{
    // Held while it fills: a sound that cannot be written raises, and the map must not outlive it.
    EPtr<IAudioFileMap> map(NewAudioFileMap(owner, 0));
    if (!map)
        return nullptr;
    mLeftOut.clear();
    const int count = GetKeyGroupCount();
    for (int i = 0; i < count; ++i) {
        SetPercent(float(i * 100 / count));
        if (TAkaiKeyGroup* group = GetKeyGroup(i))
            group->AddToMap(*map, folder, filter, mLeftOut, sounds);
        else
            LeaveOut(mLeftOut, "key group " + std::to_string(i + 1), mKeyGroupFailures[size_t(i)]);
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
                disc.AddSample(*pair, 1, pair->GetPartnerInfo());
            if (TAkaiSample* sample = pair ? pair : group->GetSample(z))
                disc.AddSample(*sample, 0, sample->GetInfo());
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
    // The words the fingerprint read serve the conversion, and go with it.
    struct TForget {
        TAkaiProgram& program;
        ~TForget() { program.ForgetSampleWords(); }
    } forget{*this};
    // The first name that is free or holds this program's map; one of
    // another disc or program, or one the program cannot prove its own as
    // converted, keeps its files.
    TMapSlot slot = TMapSlot::Other;
    std::vector<TStr> told;
    TStr firstName;
    for (int n = 1; n <= kMaxMapNames && IsKept(slot); ++n) {
        file->SetName(n == 1 ? name : name + MakeStr((" " + std::to_string(n)).c_str()));
        if (n == 1)
            firstName = file->GetPath();
        slot = ClassifySlot(*file, source);
        if (IsTold(slot))
            told.push_back(file->GetPath());
    }
    mLeftOut.clear();
    mPassedOver.clear();
    if (slot == TMapSlot::Whole) {
        folder = file->GetPath();
        return 0;
    }
    TAkaiSoundFiles sounds;
    try {
        if (IsKept(slot))
            RaiseErrorWith(kMsgNamesTaken, firstName);
        sounds.recorded = RecordedSoundsIn(folder);
        EPtr<IAudioFileMap> map(BuildMap(folder, filter, nullptr, sounds));
        if (map) {
            map->SetQuiet();
            SaveMapAndRecord(*file, source, *map);
            folder = file->GetPath();
            for (const TStr& kept : told)
                mPassedOver.push_back(kept + MakeStr(": kept; converted into ") + folder);
            return 0;
        }
        folder = MakeStr("Could not create map file");
    } catch (const TError&) {
        folder = MakeStr("Could not create map file ") + file->GetPath() + MakeStr(": ") + CaughtErrorText();
    }
    // The folder stays as it was: the sounds the conversion wrote go too.
    for (const std::string& created : sounds.created)
        ::unlink(created.c_str());
    return 1;
}

void TAkaiProgram::ForgetSampleWords()
{
    for (const auto& group : mKeyGroups)
        for (int z = 0; group && z < kAkaiZones; ++z) {
            if (TAkaiSample* sample = group->GetSample(z))
                sample->ForgetWords();
            if (TAkaiStereoSample* pair = group->GetStereoSample(z))
                pair->ForgetWords();
        }
}

// The record goes first, naming the map about to be written and the earlier
// conversion's map it replaces, then the map: a conversion ended between the
// two leaves a map the next one knows as its own, never one it passes over as
// the user's. A record that cannot be written leaves the old map and record;
// a map that cannot be written puts the old record back, unless the new map
// took its place all the same.
void TAkaiProgram::SaveMapAndRecord(IFileName& file, const std::string& source, IAudioFileMap& map)
{
    const std::string path = file.GetPath().Std();
    const std::string recordPath = SourceRecordPath(path);
    const std::string bytes = MapFileBytes(map, file);
    const std::string written = AkaiBytesFingerprint(bytes);
    const std::string replaced = AkaiFileFingerprint(path);
    std::string record = source + "map " + written + "\n";
    if (!replaced.empty() && replaced != written)
        record += "replaces " + replaced + "\n";
    for (const std::string& sound : SoundsOf(map))
        record += "sound " + AkaiFileFingerprint(sound) + " " + sound + "\n";
    for (const TStr& part : mLeftOut)
        record += kLeftOutLine + part.Std() + "\n";
    std::string before;
    const bool hadRecord = ReadRecordText(recordPath, before);
    try {
        SaveText(recordPath, record);
        SaveText(path, bytes);
    } catch (const TError&) {
        if (!StillHolds(path, written))
            PutRecordBack(recordPath, record, hadRecord ? &before : nullptr);
        RethrowError();
    }
}

} // namespace qv
