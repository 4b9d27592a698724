#include "sound/akaisample.h"

#include "base/file.h"
#include "base/filemessages.h"
#include "base/message.h"
#include "sound/audiofilebuf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qv {

namespace {

constexpr int kSoundMargin = 4;
// Names tried for a sound before the conversion gives up.
constexpr int kMaxSoundNames = 1000;
// Shorter loops are too short to play.
constexpr int kShortestLoop = 11;

} // namespace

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
    uint64_t hash = 14695981039346656037ull; // 64-bit FNV-1a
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
        for (ssize_t i = 0; i < n; ++i)
            hash = (hash ^ uint8_t(buffer[i])) * 1099511628211ull;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%016llx", static_cast<long long>(total), static_cast<unsigned long long>(hash));
    return text;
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

int TAkaiSample::SaveToFile(IFileName& target)
{
    if (mSaved)
        return 0;
    if (!mSound)
        return 1;
    mSound->SetQuiet();
    try {
        SaveUnderOwnName(target);
    } catch (const TError&) {
        return 1;
    }
    mSaved = true;
    mSavedFolder = target.GetFolder().Std();
    mSavedName = target.GetName(0);
    mSavedFingerprint = AkaiFileFingerprint(target.GetPath().Std());
    return 0;
}

// A sound file of the name that holds other samples (another disc's, whose
// maps play it) keeps them: the sound is written once, under the first of
// "NAME", "NAME 2"... that nothing takes, and then takes the first name
// before it that holds the very same bytes instead, if any.
void TAkaiSample::SaveUnderOwnName(IFileName& target)
{
    const TStr name = target.GetName(0);
    std::vector<std::string> taken;
    for (int n = 2; AkaiNameTaken(target.GetPath().Std()); ++n) {
        if (n > kMaxSoundNames)
            RaiseErrorWith(kMsgCannotWrite, target.GetPath());
        taken.push_back(target.GetPath().Std());
        target.SetName(name + MakeStr((" " + std::to_string(n)).c_str()));
    }
    mSound->SaveAsAndRename(target);
    if (taken.empty())
        return;
    const std::string written = AkaiFileFingerprint(target.GetPath().Std());
    const auto same = std::find_if(taken.begin(), taken.end(),
                                   [&](const std::string& path) { return AkaiFileFingerprint(path, written) == written; });
    if (written.empty() || same == taken.end())
        return;
    target.DeleteFile();
    target.SetPath(MakeStr(same->c_str()));
    mSound->GetFileName()->Assign(target);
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
