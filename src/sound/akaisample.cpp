#include "sound/akaisample.h"

#include "base/message.h"
#include "sound/audiofilebuf.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace qv {

namespace {

constexpr int kSoundMargin = 4;
// Names tried for a sound before the last is written over.
constexpr int kMaxSoundNames = 1000;
// Shorter loops are too short to play.
constexpr int kShortestLoop = 11;

std::string FileBytes(const TStr& path)
{
    std::ifstream in(path.Std(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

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

IAudioBuf* TAkaiSample::ReadHalf(const AkaiSampleInfo& info)
{
    std::vector<int16_t> words;
    if (ALGetSampleData(info, words) != kAkaiOk)
        return nullptr;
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
        EPtr<IAudioBuf> half(ReadHalf(mInfo[0]));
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
    mSaved = !mSavedFolder.empty() && mSavedFolder == mAudioFileName->GetFolder().Std();
    mAudioFileName->SetName(mSaved ? mSavedName : mName);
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
    return 0;
}

// A sound file of the name that holds other samples (another disc's, whose
// maps play it) keeps them: the sound takes the first of "NAME", "NAME 2"...
// that is free or holds the very bytes it would write.
void TAkaiSample::SaveUnderOwnName(IFileName& target)
{
    if (!target.Exists()) {
        mSound->SaveAsAndRename(target);
        return;
    }
    EPtr<IFileName> draft(NewFileName());
    if (!draft)
        RaiseError(kMsgMemoryLow);
    draft->SetPath(target.GetPath());
    const TStr name = target.GetName(0);
    draft->SetName(name + MakeStr(".draft"));
    mSound->SaveAsAndRename(*draft);
    const std::string bytes = FileBytes(draft->GetPath());
    for (int n = 2; target.Exists() && FileBytes(target.GetPath()) != bytes && n <= kMaxSoundNames; ++n)
        target.SetName(name + MakeStr((" " + std::to_string(n)).c_str()));
    mSound->SaveAsAndRename(target);
    draft->DeleteFile();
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
        EPtr<IAudioBuf> halves[2] = {EPtr<IAudioBuf>(ReadHalf(mInfo[0])), EPtr<IAudioBuf>(ReadHalf(mInfo[1]))};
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
