#include "sound/audiofile.h"

#include "base/byteorder.h"
#include "base/channelbuffer.h"
#include "base/file.h"
#include "base/message.h"
#include "sound/aifffile.h"
#include "sound/analysis.h"
#include "sound/rateconverter.h"
#include "sound/wavfile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace qv {
namespace {

// Closes a worker's own progress display however the work ends.
class TProgressScope {
public:
    TProgressScope(TProgressWorker& worker, TStr title) : mWorker(worker)
    {
        mWorker.SetTitle(std::move(title));
        mWorker.OpenProgress(false);
    }
    ~TProgressScope() { mWorker.CloseProgress(); }
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;

private:
    TProgressWorker& mWorker;
};

bool IsReadableFormat(int bits, int isFloat)
{
    return isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// Stores count frames of converted values into the destination from frame
// `at` on, never past its end: channel by channel when the channel counts
// match, else their mean into every channel. Answers the frames stored.
int StoreFrames(IAudioBuf& destination, const TChannelBuffer& frames, int count, int at)
{
    count = std::min(count, destination.GetLength() - at);
    const int channels = frames.Channels();
    if (destination.GetChannels() == channels) {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
                StoreSoundValue(destination, at + i, frames.Channel(c)[i], c);
    } else {
        for (int i = 0; i < count; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += frames.Channel(c)[i];
            for (int c = 0; c < destination.GetChannels(); ++c)
                StoreSoundValue(destination, at + i, sum / float(channels), c);
        }
    }
    return std::max(count, 0);
}

// Fills count frames of the channel buffer with the source's values from
// frame `from` on, the way StoreFrames stores them.
void FetchFrames(TChannelBuffer& frames, const IAudioBuf& source, int from, int count)
{
    const int channels = frames.Channels();
    const bool same = source.GetChannels() == channels;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < count; ++i)
            frames.Channel(c)[i] = source.GetValue(from + i, same ? c : -1);
}

} // namespace


double TAudioFile::GetFileDurationMs() const { return GetRate() > 0 ? mFrameCount * 1000.0 / GetRate() : 0.0; }

void TAudioFile::SetFileName(IFileName& name)
{
    if (&name != mName.Get())
        mName->Assign(name);
}

void TAudioFile::CreateFile(int createMode)
{
    mReplacing = createMode == kCreateSave;
    if (mReplacing)
        mFile->CreateReplacement(mName.Get());
    else
        mFile->Create(mName.Get(), 0);
}

void TAudioFile::SetAnalysis(IAudioAnalysis* analysis)
{
    if (mAnalysis || !analysis)
        return;
    mAnalysis = analysis;
    if (mRoot)
        mRoot->AddChild(std::make_unique<TAnalysisChunk>(*analysis));
}

void TAudioFile::AdoptAnalysis(IAudioAnalysis* analysis)
{
    EPtr<IAudioAnalysis> owned(analysis);
    if (mAnalysis)
        return;
    mReadAnalysis = std::move(owned);
    mAnalysis = analysis;
}

IAudioAnalysis* TAudioFile::TakeAnalysis() { return mReadAnalysis.Release(); }

void TAudioFile::DropUnfitAnalysis()
{
    if (!mReadAnalysis || mReadAnalysis->FitsSound(mFrameCount))
        return;
    if (mAnalysis == mReadAnalysis.Get())
        mAnalysis = nullptr;
    mReadAnalysis.Reset();
}

void TAudioFile::Open(int blockFrames)
{
    mFile->Seek(0);
    mRoot.reset();
    mRoot = CreateChunk(*mFile);
    if (mRoot->GetId() != RootId())
        FailFile(*mFile, kMsgNotWaveFile);
    mRoot->ApplyTree(*this);
    CheckFormat();
    DropUnfitAnalysis();
    SetLength(blockFrames);
}

void TAudioFile::CheckFormat()
{
    if (GetChannels() != 1 && GetChannels() != 2)
        FailFile(*mFile, kMsgChannelsUnsupported);
    if (mFrameCount <= 0)
        FailFile(*mFile, kMsgNoData);
    if (!IsReadableFormat(GetBits(), IsFloat()))
        FailFile(*mFile, kMsgBitsUnsupported);
    // Every later step divides by the rate.
    if (GetRate() <= 0)
        FailFile(*mFile, kMsgFormatUnsupported);
}

void TAudioFile::WriteHeader()
{
    if (!mRoot)
        mRoot = CreateChunks();
    mFile->SetByteOrder(mRoot->IsBigEndian() ? 1 : 0);
    mFile->Seek(0);
    mRoot->WriteChunk(*mFile);
}

int TAudioFile::GetCurrentFrame()
{
    const int frameBytes = FrameBytes();
    return frameBytes > 0 ? int((mFile->Tell() - DataOffset()) / frameBytes) : 0;
}

void TAudioFile::SeekFrame(int frame, int channel)
{
    frame = std::clamp(frame, 0, std::max(mFrameCount - 1, 0));
    channel = std::clamp(channel, 0, std::max(GetChannels() - 1, 0));
    mFile->Seek(DataOffset() + (int64_t(frame) * GetChannels() + channel) * GetBytesPerSample());
}

int TAudioFile::LoadFrames(int first)
{
    if (first != -1)
        SeekFrame(first, 0);
    // From the frame asked for: the seek stops at the last frame.
    const int frames = std::min(GetLength(), mFrameCount - (first != -1 ? first : GetCurrentFrame()));
    if (frames < 1 || !IsInterleaved())
        return 0;
    if (!IsReadableFormat(GetBits(), IsFloat()))
        FailFile(*mFile, kMsgFormatUnsupported);
    const int samples = frames * GetChannels();
    const int bytes = samples * GetBytesPerSample();
    unsigned char* block = GetSampleAddress(0, 0);
    if (mFile->ReadRaw(block, bytes) != bytes)
        mFile->FailRead();
    ConvertSamples(block, samples);
    return frames;
}

void TAudioFile::ConvertSamples(unsigned char* bytes, int samples) const
{
    const bool swapped = mFile->ByteOrder() == 1;
    switch (GetBytesPerSample()) {
    case 1:
        // WAV stores 8-bit samples unsigned, AIFF signed.
        if (!swapped)
            for (int i = 0; i < samples; ++i)
                bytes[i] = uint8_t(bytes[i] - 128);
        break;
    case 2:
        SwapIf16Array(bytes, size_t(samples), swapped ? 1 : 0);
        break;
    case 3:
        for (int i = 0; swapped && i < samples; ++i)
            std::swap(bytes[3 * i], bytes[3 * i + 2]);
        break;
    case 4:
        SwapIf32Array(bytes, size_t(samples), swapped ? 1 : 0);
        break;
    }
}

void TAudioFile::WriteFrames(int first, int count)
{
    if (first != -1)
        SeekFrame(first, 0);
    if (count == -1)
        count = GetLength();
    count = std::min(count, GetLength());
    if (count <= 0 || !IsInterleaved())
        return;
    WriteWorkBlock(count * GetChannels());
    mFrameCount = std::max(mFrameCount, GetCurrentFrame());
}

void TAudioFile::WriteWorkBlock(int samples)
{
    unsigned char* block = GetSampleAddress(0, 0);
    // The samples in the file's own form for the write, and back after it:
    // the block may be written again (the silence that ends a save).
    ConvertSamples(block, samples);
    try {
        mFile->WriteRaw(block, samples * GetBytesPerSample());
    } catch (...) {
        // The file says why it failed: no room on the disk, or an error of it.
        ConvertSamples(block, samples);
        RethrowError();
    }
    ConvertSamples(block, samples);
}

void TAudioFile::LoadWords(IAudioBuf& destination)
{
    const int frameBytes = FrameBytes();
    const int room = std::min(destination.GetLength(), mFrameCount);
    int done = 0;
    for (int got = LoadFrames(0); got > 0 && done < room; got = LoadFrames(done)) {
        got = std::min(got, room - done);
        std::memcpy(destination.GetSampleAddress(done, 0), GetSampleAddress(0, 0), size_t(got) * size_t(frameBytes));
        done += got;
    }
}

void TAudioFile::SaveWords(const IAudioBuf& source)
{
    const int frameBytes = FrameBytes();
    const int total = std::min(source.GetLength(), mFrameCount);
    mFile->Seek(DataOffset());
    for (int done = 0; done < total;) {
        const int piece = std::min(GetLength(), total - done);
        std::memcpy(GetSampleAddress(0, 0), source.GetSampleAddress(done, 0), size_t(piece) * size_t(frameBytes));
        WriteFrames(-1, piece);
        done += piece;
    }
}

void TAudioFile::Load(IAudioBuf& destination)
{
    const int channels = GetChannels();
    TRateConverter converter(channels, destination.GetRate(), GetRate());
    TChannelBuffer input(channels, channels, GetRate(), GetLength());
    if (!input.HasArrays())
        RaiseError(kMsgMemoryLow);
    TProgressScope progress(*this, MakeStr("Loading sound ") + mName->GetName(1));
    int done = 0;
    int written = 0;
    for (int got = LoadFrames(0); got > 0; got = LoadFrames(done)) {
        SetPercent(float(int64_t(done) * 100 / mFrameCount));
        ReadToChannels(input, got, 0, 0);
        written += StoreFrames(destination, converter.Output(), converter.Process(input, got), written);
        done += got;
    }
    StoreFrames(destination, converter.Output(), converter.Flush(), written);
}

void TAudioFile::Save(const IAudioBuf& source, int count)
{
    if (count == -1)
        count = source.GetLength();
    if (count <= 0 || source.GetRate() <= 0)
        return;
    const int channels = GetChannels();
    const int block = GetLength();
    TRateConverter converter(channels, GetRate(), source.GetRate());
    // Never past the frames the header reserved: a chunk may follow them.
    const int64_t total = std::min<int64_t>(std::llround(count * converter.Ratio()), mFrameCount);
    const int sourceBlock = std::max(1, int(std::lround(block / converter.Ratio())));
    TChannelBuffer input(channels, channels, source.GetRate(), sourceBlock);
    if (!input.HasArrays())
        RaiseError(kMsgMemoryLow);
    TProgressScope progress(*this, MakeStr("Saving Audio to File ") + mName->GetName(1));
    int64_t written = 0;
    // Writes converted frames in work blocks, never more than the frames the
    // header reserved. Writing rounds each value to its step and holds it to
    // the sample's range (-32768 .. 32767 at 16 bits), so that both ends of
    // full scale survive; the device's symmetric clip would not keep -32768.
    auto write = [&](int frames) {
        const TChannelBuffer& out = converter.Output();
        frames = int(std::min<int64_t>(frames, total - written));
        for (int at = 0; at < frames; at += block) {
            const int piece = std::min(block, frames - at);
            WriteFromChannels(out, piece, 0, at);
            WriteFrames(-1, piece);
        }
        written += frames;
    };
    mFile->Seek(DataOffset());
    for (int from = 0; from < count; from += sourceBlock) {
        SetPercent(float(int64_t(from) * 100 / count));
        const int frames = std::min(sourceBlock, count - from);
        FetchFrames(input, source, from, frames);
        write(converter.Process(input, frames));
    }
    write(converter.Flush());
    // The general converter may end a frame or two short of the exact length.
    Clear();
    while (written < total) {
        const int piece = int(std::min<int64_t>(block, total - written));
        WriteFrames(-1, piece);
        written += piece;
    }
}

TAudioFile* NewAudioFileForType(IFileName& name)
{
    switch (name.GetType()) {
    case kFileWav:
        return new (std::nothrow) TWAVFile;
    case kFileAiff:
        return new (std::nothrow) TAIFFFile;
    default:
        RaiseErrorWith(kMsgNotWaveFile, name.GetPath());
    }
}

namespace {

// The object for the name's type with the name, held by owner.
TAudioFile* NamedFileObject(IFileName& name, EPtr<IAudioFile>& owner)
{
    TAudioFile* file = NewAudioFileForType(name);
    if (!file) {
        // The user hears of memory as from any object that could not be made.
        ShowOutOfMemory();
        RaiseError(kMsgMemoryLow);
    }
    owner.Reset(file);
    file->SetFileName(name);
    return file;
}

} // namespace

IAudioFile* OpenAudioFile(IFileName& name, int blockFrames, int openFlag)
{
    EPtr<IAudioFile> owner;
    TAudioFile* file = NamedFileObject(name, owner);
    file->GetFile()->OpenRead(file->GetFileName(), openFlag);
    file->Open(blockFrames);
    const int frames = file->GetFrameCount();
    if (file->GetLoopStart() < 0 || file->GetLoopStart() > frames)
        file->SetLoopStart(0);
    if (file->GetLoopEnd() < file->GetLoopStart() || file->GetLoopEnd() > frames)
        file->SetLoopEnd(frames);
    return owner.Release();
}

IAudioFile* CreateAudioFile(IFileName& name, const TAudioFileSpec& spec, int createMode)
{
    EPtr<IAudioFile> owner;
    TAudioFile* file = NamedFileObject(name, owner);
    file->CreateFile(createMode);
    // What is not read is not written either; the file begun goes with owner.
    if (!IsReadableFormat(spec.bits, spec.isFloat))
        FailFile(*file->GetFile(), kMsgBitsUnsupported);
    file->SetFormat(spec.isFloat, spec.interleaved, spec.bits, spec.channels, spec.rate, spec.blockFrames, 0);
    file->SetFrameCount(spec.frameCount);
    file->SetLoopOn(spec.loopOn);
    file->SetLoopAlternating(spec.loopAlternating);
    file->SetLoopInRelease(spec.loopInRelease);
    file->SetLoopStart(spec.loopStart);
    file->SetLoopEnd(spec.loopEnd);
    file->SetRootKey(spec.rootKey);
    file->SetAnalysis(spec.analysis);
    file->WriteHeader();
    return owner.Release();
}

int CreateSilentFile(IFileName& name, int channels)
{
    if (name.GetPath().IsEmpty())
        return 0;
    EPtr<IAudioBuf> silence(NewAudioBuf(0, 1, 16, channels, 44100, 1024, 0));
    if (!silence)
        return -1;
    TAudioFileSpec spec;
    spec.channels = channels;
    spec.frameCount = 1024;
    spec.loopEnd = 1023;
    EPtr<IAudioFile> file(CreateAudioFile(name, spec, kCreateSave));
    Query<IProgressWorker>(file.Get())->SetQuiet();
    file->Save(*silence, 1024);
    file->Close();
    return 0;
}

} // namespace qv
