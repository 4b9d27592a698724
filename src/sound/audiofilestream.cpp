// Block streaming of an open sound file: read blocks one call ahead with a
// seamless wrap at the end of the file, and double-buffered queued writes.
#include "base/file.h"
#include "base/message.h"
#include "sound/analysis.h"
#include "sound/audiofile.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv {
namespace {

// A streaming buffer whose sample array can be pointed elsewhere for a while
// (into the seam buffer) and given back before it is freed. It holds the
// file's samples in the file's own form: a float file's words are floats.
class TStreamBuffer : public TAudioBuf {
public:
    TStreamBuffer(const IAudioBuf& format, int frames)
    {
        SetFormat(format.IsFloat(), 1, format.GetBits(), format.GetChannels(), format.GetRate(), frames, 0);
    }
    ~TStreamBuffer() override { GiveBack(); }

    void Borrow(unsigned char* samples)
    {
        GiveBack();
        mOwn = ExchangeFirstArray(samples);
    }
    void GiveBack()
    {
        if (mOwn)
            ExchangeFirstArray(mOwn);
        mOwn = nullptr;
    }

private:
    unsigned char* mOwn = nullptr;
};

using TStreamBufferPtr = std::unique_ptr<TStreamBuffer>;

} // namespace

struct TAudioFile::TStreaming {
    TStreamBufferPtr read[2];
    TStreamBufferPtr record[2];
    TStreamBufferPtr seam;        // last n frames, then the first n, converted
    int loop = 0;
    int wholeFile = 0;
    int seamState = 0;            // 0 normal, 1 wrapped, 2 one read later, 3 the wrapped block is out
    int currentRead = 0;
    int currentRecord = 0;
    int n = 0;
    int recordBlock = 0;
    int lastCount = 0;
};

// Here, where the streaming state is known.
TAudioFile::TAudioFile() : mFile(NewFile()), mName(NewFileName())
{
    if (!mFile || !mName)
        RaiseError(kMsgMemoryLow);
    SetFormatFields(0, 0, 0, 0, 0, 0, 0);
}

TAudioFile::~TAudioFile()
{
    // A queued write may still read a record buffer.
    if (mStreaming && mFile->IsOpen())
        mFile->AwaitQueuedWrites(0);
}

TAudioFile::TStreaming& TAudioFile::Streaming()
{
    if (!mStreaming)
        mStreaming = std::make_unique<TStreaming>();
    return *mStreaming;
}

void TAudioFile::SetLoopMode(int on) { Streaming().loop = on; }

int TAudioFile::PrepareStreaming(int n)
{
    TStreaming& s = Streaming();
    s.n = std::max(n, 1);
    s.read[0].reset();
    s.read[1].reset();
    s.read[0] = std::make_unique<TStreamBuffer>(*this, s.n);
    s.read[1] = std::make_unique<TStreamBuffer>(*this, s.n);
    s.seam = std::make_unique<TStreamBuffer>(*this, 2 * s.n);
    s.seamState = 0;
    mStatus.readPosition = 0;
    mStatus.readEvents = 0;
    if (mFrameCount < 2 * s.n) {
        s.wholeFile = 1;
        LoadFrames(0);
        return 1;
    }
    s.wholeFile = 0;
    const int frameBytes = FrameBytes();
    // The seam: the file's last block, then its first.
    IAudioBuf* out = nullptr;
    for (int half = 0; half < 2; ++half) {
        mStatus.readPosition = 0;
        SeekFrame(half == 0 ? mFrameCount - s.n : 0, 0);
        s.currentRead = 0;
        ReadNextBlock(out);
        std::memcpy(s.seam->GetSampleAddress(half * s.n, 0), s.read[0]->GetSampleAddress(0, 0),
                    size_t(s.n) * size_t(frameBytes));
    }
    mStatus.readEvents = 0;
    ConvertSamples(s.seam->GetSampleAddress(0, 0), 2 * s.n * GetChannels());
    return 0;
}

int TAudioFile::ReadNextBlock(IAudioBuf*& out)
{
    TStreaming& s = Streaming();
    if (!s.read[0])
        return 0;
    if (s.wholeFile) {
        out = s.read[0].get();
        return 0;
    }
    int count = s.n;
    int rest = 0;
    if (mStatus.readPosition + s.n > mFrameCount) {
        count = mFrameCount - mStatus.readPosition;
        rest = s.n - count;
    }
    // Past the end without loop: the last block still goes out, then nothing.
    if (count < 0 && s.lastCount <= 0)
        return 0;
    if (s.seamState == 3) {
        s.read[s.currentRead]->GiveBack();
        s.seamState = 0;
    }
    if (!IsInterleaved())
        return 0;
    const int next = ReadBlockInto(count, rest);
    s.currentRead ^= 1;
    if (s.seamState == 2)
        s.seamState = 3;
    out = s.read[s.currentRead].get();
    const int result = std::max(s.lastCount, 0);
    s.lastCount = next;
    return result;
}

// Starts the read of the current buffer; answers the frames it will hold.
int TAudioFile::ReadBlockInto(int count, int rest)
{
    TStreaming& s = Streaming();
    TStreamBuffer& buffer = *s.read[s.currentRead];
    if (rest > 0 && s.loop) {
        SeekFrame(rest, 0);
        mStatus.readPosition = rest;
        s.seamState = 1;
        buffer.Borrow(s.seam->GetSampleAddress(rest, 0));
        return s.n;
    }
    if (count > 0) {
        const int bytes = count * FrameBytes();
        if (mFile->ReadBytesLater(buffer.GetSampleAddress(0, 0), bytes) != bytes)
            ++mStatus.readEvents;
    }
    mStatus.readPosition += s.n;
    if (s.seamState == 1)
        s.seamState = 2;
    return s.loop ? s.n : std::max(count, 0);
}

void TAudioFile::ConvertAfterRead(IAudioBuf& buffer, int frames, int first)
{
    const TStreaming& s = Streaming();
    if (s.wholeFile || s.seamState == 3)
        return;
    ConvertBeforeWrite(buffer, frames, first);
}

void TAudioFile::ConvertBeforeWrite(IAudioBuf& buffer, int frames, int first)
{
    frames = std::min(frames, buffer.GetLength() - first);
    if (frames > 0 && first >= 0 && buffer.IsInterleaved())
        ConvertSamples(buffer.GetSampleAddress(first, 0), frames * buffer.GetChannels());
}

IAudioBuf* TAudioFile::CreateRecordBuffers(int n)
{
    TStreaming& s = Streaming();
    if (mFile->IsOpen())
        mFile->AwaitQueuedWrites(0);
    s.recordBlock = 32 * std::max(n, 1);
    s.record[0] = std::make_unique<TStreamBuffer>(*this, s.recordBlock);
    s.record[1] = std::make_unique<TStreamBuffer>(*this, s.recordBlock);
    SeekFrame(0, 0);
    s.currentRecord = 0;
    mStatus.framesWritten = 0;
    mStatus.writeEvents = 0;
    mStatus.diskError = 0;
    return s.record[0].get();
}

IAudioBuf* TAudioFile::WriteRecordBlock(int frames)
{
    TStreaming& s = Streaming();
    if (!s.record[0])
        return nullptr;
    if (frames <= 0)
        frames = s.recordBlock;
    frames = std::min(frames, s.recordBlock);
    if (mFile->WriteBytesLater(s.record[s.currentRecord]->GetSampleAddress(0, 0), frames * FrameBytes()) != 0)
        ++mStatus.writeEvents;
    else
        mStatus.framesWritten += frames;
    s.currentRecord ^= 1;
    // The buffer handed out is refilled at once: its own write must be done.
    mFile->AwaitQueuedWrites(1);
    if (mStatus.diskError == 0)
        mStatus.diskError = mFile->QueuedWriteError();
    return s.record[s.currentRecord].get();
}

int TAudioFile::FinishRecording()
{
    TStreaming& s = Streaming();
    mFile->AwaitQueuedWrites(0);
    s.record[0].reset();
    s.record[1].reset();
    if (const int error = mFile->TakeQueuedWriteError()) {
        ++mStatus.writeEvents;
        mStatus.diskError = error;
        // A block the disk took in part counts with its whole frames.
        mStatus.framesWritten = int(std::min<int64_t>(mStatus.framesWritten, mFile->QueuedBytesWritten() / FrameBytes()));
    }
    mFrameCount = mStatus.framesWritten;
    UpdateHeader();
    mFile->Seek(0); // the header reaches the file now: a failure raises here
    return mStatus.framesWritten;
}

void TAudioFile::Close()
{
    mFile->AwaitQueuedWrites(0);
    if (std::exchange(mReplacing, false))
        mFile->CommitReplacement();
    else
        mFile->Close();
}

} // namespace qv
