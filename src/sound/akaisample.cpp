#include "sound/akaisample.h"

#include "base/file.h"
#include "base/filemessages.h"
#include "base/message.h"
#include "sound/audiofilebuf.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

constexpr int kSoundMargin = 4;
// Names tried for a sound before the conversion gives up.
constexpr int kMaxSoundNames = 1000;
// Shorter loops are too short to play.
constexpr int kShortestLoop = 11;

// A 64-bit FNV-1a hash, fed in runs.
constexpr uint64_t kHashStart = 14695981039346656037ull;
uint64_t HashOn(uint64_t hash, const char* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ uint8_t(bytes[i])) * 1099511628211ull;
    return hash;
}

std::string FingerprintText(int64_t size, uint64_t hash)
{
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%016llx", static_cast<long long>(size), static_cast<unsigned long long>(hash));
    return text;
}

// Renames without replacing what may have come under the new name since it
// was looked at; false when the file keeps its name.
bool MoveToFreeName(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

} // namespace

bool TAkaiRecordedSounds::ListsOnlyAs(const std::string& path, const std::string& fingerprint) const
{
    const auto [begin, end] = mSounds.equal_range(path);
    return begin != end && std::all_of(begin, end, [&](const auto& listed) { return listed.second == fingerprint; });
}

bool AkaiNameTaken(const std::string& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

std::string AkaiFileFingerprint(const std::string& path, const std::string& like)
{
    int64_t size = 0;
    const int fd = OpenRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW, 0, &size);
    if (fd < 0)
        return {};
    // A file of another size differs without a byte read.
    if (!like.empty() && like.substr(0, like.find(':')) != std::to_string(size)) {
        ::close(fd);
        return {};
    }
    uint64_t hash = kHashStart;
    char buffer[64 * 1024];
    int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0)
                return {};
            break;
        }
        total += n;
        hash = HashOn(hash, buffer, size_t(n));
    }
    return FingerprintText(total, hash);
}

std::string AkaiBytesFingerprint(const std::string& bytes)
{
    return FingerprintText(int64_t(bytes.size()), HashOn(kHashStart, bytes.data(), bytes.size()));
}

int AkaiPlaybackRate(const AkaiSampleInfo& info) { return info.sampleRate > 0 ? info.sampleRate : info.nominalRate; }

TAkaiSample::TAkaiSample() = default;
TAkaiSample::~TAkaiSample() = default;

int TAkaiSample::Init(const AkaiSampleInfo& info)
{
    SetRecords(info, nullptr, MakeStr(info.name), 1);
    return 0;
}

void TAkaiSample::SetRecords(const AkaiSampleInfo& first, const AkaiSampleInfo* second, TStr name, int channels)
{
    mInfo[0] = first;
    if (second)
        mInfo[1] = *second;
    mName = std::move(name);
    mChannels = channels;
    mAudioFileName.Reset(NewFileName());
    if (mAudioFileName) {
        mAudioFileName->SetName(mName);
        mAudioFileName->SetType(kFileWav);
    }
}

int TAkaiSample::Words(int half, const std::vector<int16_t>*& words) const
{
    THalfWords& kept = mWords[size_t(half)];
    if (!kept.read) {
        kept.result = ALGetSampleData(mInfo[half], kept.words);
        if (kept.result != kAkaiOk)
            ALForgetPendingError();
        kept.read = true;
    }
    words = &kept.words;
    return kept.result;
}

void TAkaiSample::ForgetWords() { mWords = {}; }

IAudioBuf* TAkaiSample::ReadHalf(int halfIndex) const
{
    const std::vector<int16_t>* read = nullptr;
    if (Words(halfIndex, read) != kAkaiOk)
        return nullptr;
    const std::vector<int16_t>& words = *read;
    const AkaiSampleInfo& info = mInfo[halfIndex];
    EPtr<IAudioBuf> half(NewAudioBuf(0, 0, 16, 1, AkaiPlaybackRate(info), int(words.size()), 0));
    if (half)
        std::memcpy(half->GetSampleAddress(0, 0), words.data(), words.size() * sizeof(int16_t));
    return half.Release();
}

IAudioBuf* TAkaiSample::NewSamples(int channels, int length) const
{
    return NewAudioBuf(1, 0, 32, channels, AkaiPlaybackRate(mInfo[0]), length, kSoundMargin);
}

IAudioBuf* TAkaiSample::ReadSamples() const
{
    try {
        EPtr<IAudioBuf> half(ReadHalf(0));
        if (!half)
            return nullptr;
        EPtr<IAudioBuf> samples(NewSamples(1, half->GetLength()));
        if (samples)
            samples->CopyFrames(*half, -1, 0, 0);
        return samples.Release();
    } catch (const TError&) {
        return nullptr;
    }
}

void TAkaiSample::PlaceIn(const TStr& folder)
{
    mAudioFileName->SetFolder(folder);
    const bool sameFolder = !mSavedFolder.empty() && mSavedFolder == mAudioFileName->GetFolder().Std();
    mAudioFileName->SetName(sameFolder ? mSavedName : mName);
    // A file deleted or written over since is the sample's no more.
    mSaved = sameFolder && AkaiFileFingerprint(mAudioFileName->GetPath().Std(), mSavedFingerprint) == mSavedFingerprint;
    if (!mSaved)
        mAudioFileName->SetName(mName);
}

int TAkaiSample::LoadData(IAudioFileMapEntry* entry)
{
    if (mSaved || mLoaded)
        return 0;
    IAudioFileBuf* sound = nullptr;
    try {
        sound = NewAudioFileBuf(entry, *mAudioFileName);
        EPtr<IAudioBuf> samples(ReadSamples());
        if (!samples) {
            sound->Release(entry);
            return 1;
        }
        sound->ReplaceSamples(samples.Release());
    } catch (const TError&) {
        if (sound)
            sound->Release(entry);
        return 1;
    }
    SetLoop(*sound);
    mSound = sound;
    mEntry = entry;
    mLoaded = true;
    return 0;
}

void TAkaiSample::SetLoop(IAudioFileBuf& sound) const
{
    const AkaiSampleInfo& info = mInfo[0];
    sound.SetState(kSoundFromStream);
    sound.SetLoopOn(info.loopLength >= kShortestLoop);
    sound.SetLoopAlternate(0);
    sound.SetLoopInRelease(0);
    sound.SetLoopStart(info.loopStart);
    sound.SetLoopEnd(info.loopStart + info.loopLength);
}

bool TAkaiSample::SaveToFile(IFileName& target, const TAkaiRecordedSounds& recorded)
{
    if (mSaved)
        return false;
    if (!mSound)
        RaiseErrorWith(kMsgCannotWrite, target.GetPath());
    mSound->SetQuiet();
    const bool created = SaveUnderOwnName(target, recorded);
    mSaved = true;
    mSavedFolder = target.GetFolder().Std();
    mSavedName = target.GetName(0);
    mSavedFingerprint = AkaiFileFingerprint(target.GetPath().Std());
    return created;
}

// A sound file of the name that holds other samples (another disc's, whose
// maps play it) keeps them, and a name the folder's records list for a sound
// that is gone stays free, so that the map that played it tells the sound is
// missing instead of playing another one. The sound is written once, under
// the first of "NAME", "NAME 2"... that nothing takes and no record lists,
// and then takes the first name before it that holds the very same bytes, or
// that the records list for these bytes alone (the deleted sound comes back
// as it was), if any.
bool TAkaiSample::SaveUnderOwnName(IFileName& target, const TAkaiRecordedSounds& recorded)
{
    const TStr name = target.GetName(0);
    const TStr first = target.GetPath();
    std::vector<std::string> passed;
    for (int n = 2; AkaiNameTaken(target.GetPath().Std()) || recorded.Lists(target.GetPath().Std()); ++n) {
        if (n > kMaxSoundNames)
            RaiseErrorWith(kMsgNamesTaken, first);
        passed.push_back(target.GetPath().Std());
        target.SetName(name + MakeStr((" " + std::to_string(n)).c_str()));
    }
    mSound->SaveAsAndRename(target);
    const std::string written = passed.empty() ? std::string() : AkaiFileFingerprint(target.GetPath().Std());
    const auto takeName = [&](const std::string& path) {
        target.SetPath(MakeStr(path.c_str()));
        mSound->GetFileName()->Assign(target);
    };
    for (size_t i = 0; i < passed.size() && !written.empty(); ++i) {
        const std::string& path = passed[i];
        if (AkaiNameTaken(path)) {
            if (AkaiFileFingerprint(path, written) != written)
                continue;
            target.DeleteFile();
            takeName(path);
            return false;
        }
        if (recorded.ListsOnlyAs(path, written)) {
            if (MoveToFreeName(target.GetPath().Std(), path))
                takeName(path);
            return true;
        }
    }
    return true;
}

// A sound handed back unsaved is read again for the next try.
void TAkaiSample::ReleaseBuffer(IAudioFileMapEntry* entry)
{
    if (!mSound || entry != mEntry)
        return;
    mSound->Release(entry);
    mSound = nullptr;
    mEntry = nullptr;
    mLoaded = false;
}

int TAkaiStereoSample::Init(const AkaiSampleInfo& first, const AkaiSampleInfo& second)
{
    if (AkaiStereoSide(first.name) == 0 || AkaiStereoSide(second.name) == 0)
        return 1;
    SetRecords(first, &second, MakeStr(std::string(first.name, kAkaiStereoNameChars).c_str()), 2);
    return 0;
}

IAudioBuf* TAkaiStereoSample::ReadSamples() const
{
    try {
        EPtr<IAudioBuf> halves[2] = {EPtr<IAudioBuf>(ReadHalf(0)), EPtr<IAudioBuf>(ReadHalf(1))};
        if (!halves[0] && !halves[1])
            return nullptr;
        EPtr<IAudioBuf> samples(NewSamples(2, std::max(mInfo[0].length, mInfo[1].length)));
        if (!samples)
            return nullptr;
        for (int c = 0; c < 2; ++c)
            for (int j = 0; halves[c] && j < halves[c]->GetLength() && j < samples->GetLength(); ++j)
                samples->SetValue(j, halves[c]->GetValue(j, -1), c);
        return samples.Release();
    } catch (const TError&) {
        return nullptr;
    }
}

} // namespace qv
