/*
 * Carries floats between the audio thread and a sound file in both directions, through a lock-free
 * ring that the disk thread fills or drains. A public call becomes a command, which Submit runs at
 * once or queues for ServeQueue, and Run passes it to the method that does the work. That method
 * closes the gate, takes the lock, changes file, ring and state, and opens the gate again if a
 * stream is to run. Playback goes from file block through scratch floats to the ring and on to
 * ReadFrames; recording takes the reverse way from WriteFrames. Errors of the file layer end as
 * flags, a closed state or a message box, not as exceptions on the disk thread.
 */
#include "sound/hdstreaming.h"

#include "base/channelbuffer.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/ownerwait.h"
#include "base/scheduler.h"
#include "sound/audiofile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {
namespace {

// Bytes of one playback block over all channels; 16-bit stereo makes that 2048 / 2 / 2 = 512
// frames.
constexpr int kBlockBytes = 2048;
constexpr int kMaxWaitingOpens = 20;
// Playback read ahead: 32 blocks of 512 frames are 16384 frames, about 0.37 s at 44100 Hz.
constexpr int kPlayRingBlocks = 32;
// Most frames converted in one pass of DrainRecordRing, and so the length of the scratch buffer
// while recording.
constexpr int kRecordChunk = 4096;
// The audio side does not notify the disk thread, which therefore looks at the ring again after
// this time.
constexpr auto kDiskPoll = std::chrono::milliseconds(4);

// Interleaved float frames passed from one thread to one other. The producer
// only advances the written count and the consumer only the read count, each
// with release order after it touched the frames.
class TFrameRing {
public:
    // Neither side may be using the ring.
    void Reset(int channels, int frames)
    {
        mChannels = std::max(channels, 1);
        // The capacity is rounded up to a power of two because Slot wraps with a bit mask: 32
        // blocks of 341 frames ask for 10912 and get 16384.
        mCapacity = int(std::bit_ceil(unsigned(std::max(frames, 1))));
        mData.assign(size_t(mCapacity) * size_t(mChannels), 0.0f);
        Clear();
    }
    void Clear()
    {
        // Relaxed stores are enough since neither side is running; the old samples stay, but equal
        // counts make them unreachable.
        mWritten.store(0, std::memory_order_relaxed);
        mRead.store(0, std::memory_order_relaxed);
    }
    int Channels() const { return mChannels; }
    int Capacity() const { return mCapacity; }
    int Readable() const
    {
        // Both counts only grow between resets, so their difference is the fill level without any
        // wrapping: 20000 written and 18000 read leave 2000. The acquire pairs with the release in
        // Push, so the frames counted are there to be read.
        return int(mWritten.load(std::memory_order_acquire) - mRead.load(std::memory_order_relaxed));
    }
    int Writable() const
    {
        // The acquire pairs with the release in Pop: a slot counts as free only after the consumer
        // has finished copying it.
        return mCapacity - int(mWritten.load(std::memory_order_relaxed) - mRead.load(std::memory_order_acquire));
    }

    // Frames first .. first+frames-1 of the channels; missing ones are silent.
    void Push(const TChannelBuffer& from, int first, int frames)
    {
        // Nothing here checks for room: the caller must have limited frames to Writable(), or
        // frames not yet read are overwritten.
        const uint64_t at = mWritten.load(std::memory_order_relaxed);
        for (int c = 0; c < mChannels; ++c) {
            const float* x = c < from.Channels() ? from.Channel(c) : nullptr;
            for (int k = 0; k < frames; ++k)
                Slot(at + uint64_t(k), c) = x ? x[first + k] : 0.0f;
        }
        mWritten.store(at + uint64_t(frames), std::memory_order_release);
    }
    // Into frames index .. index+frames-1 of the channels both have.
    void Pop(const TChannelBuffer& to, int index, int frames)
    {
        // The caller limits frames to Readable(). Output channels beyond those of the ring are
        // left untouched; for a mono file ReadFrames fills the second one itself.
        const uint64_t at = mRead.load(std::memory_order_relaxed);
        for (int c = 0; c < std::min(mChannels, to.Channels()); ++c)
            if (float* x = to.Channel(c))
                for (int k = 0; k < frames; ++k)
                    x[index + k] = Slot(at + uint64_t(k), c);
        mRead.store(at + uint64_t(frames), std::memory_order_release);
    }

private:
    float& Slot(uint64_t frame, int channel)
    {
        // With a capacity of 16384, frame 16385 of a stereo ring falls on row 1, so its channel 1
        // is element 1 * 2 + 1 = 3.
        return mData[size_t(frame & uint64_t(mCapacity - 1)) * size_t(mChannels) + size_t(channel)];
    }

    std::vector<float> mData;
    int mChannels = 1;
    int mCapacity = 1;
    // Running totals since the last Clear, not positions in the buffer; full and empty thus differ
    // without a spare slot.
    std::atomic<uint64_t> mWritten{0};
    std::atomic<uint64_t> mRead{0};
};

void ClearFrames(TChannelBuffer& out, int from, int frames)
{
    for (int c = 0; c < out.Channels(); ++c)
        out.ClearChannel(c, frames, from);
}

// The file layer raises; the disk side and the commands report through flags
// and messages instead.
template <class F> bool Attempt(F work)
{
    // Work done before the exception stays done, so the caller has to drop the file or set a flag
    // when this answers false.
    try {
        work();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

class THDStreaming::TImpl {
public:
    explicit TImpl(IScheduler* scheduler);
    ~TImpl();

    // A request with its arguments, complete enough to run on a later tick. Only Open uses loop,
    // only Record uses bits, channels and rate, and both use file.
    struct TCommand {
        enum TCode : int { Open = 1, Rewind = 2, Record = 3, Finish = 4, Close = 5 } code = Close;
        TFileEntry file;
        int loop = 0;
        int bits = 16;
        int channels = 2;
        int rate = 44100;
    };

    static TCommand Command(TCommand::TCode code)
    {
        TCommand command;
        command.code = code;
        return command;
    }
    void Submit(const TCommand& command, int immediate);
    int ServeQueue();
    int WaitingCommands() const { return int(mQueue.size()); }
    int ReadFrames(int frames, int loop, TChannelBuffer& out);
    void WriteFrames(int frames, const TChannelBuffer& in, int first);
    void SetLoop(int on);
    TStreamStatus Status() const;
    IAudioFile* File() const { return mFile.Get(); }
    int State() const { return mState.load(std::memory_order_acquire); }
    int Busy() const { return mBusy; }
    int BlockFrames() const { return mFile ? mBlockFrames : 0; }
    // For recording the room left, for playback the frames waiting. A file held whole or already
    // read to its end answers INT_MAX, since waiting would bring no further frames.
    int FramesReady() const
    {
        if (State() == kRecording)
            return mRing.Writable();
        const bool endless = mWhole.load(std::memory_order_relaxed) || mEnded.load(std::memory_order_acquire);
        return endless ? INT_MAX : mRing.Readable();
    }
    void HoldWrites(bool hold) { mHoldWrites.store(hold, std::memory_order_release); }

private:
    void Run(const TCommand& command);
    void OpenForPlayback(const TFileEntry& file, int loop);
    void Rewind();
    void OpenForRecording(const TFileEntry& file, int bits, int channels, int rate);
    void FinishRecording();
    void Close();
    void StartPlayback();
    void DropFile();

    // The audio side's gate: closed (and no call under way) before a command
    // changes what it reads or writes.
    void CloseGate();
    void OpenGate() { mGate.store(1, std::memory_order_seq_cst); }
    bool EnterAudio();
    // The release makes what the audio call did to the ring and the position visible to the
    // command waiting in CloseGate.
    void LeaveAudio() { mInAudio.store(0, std::memory_order_release); }
    int ReadWhole(int frames, int loop, TChannelBuffer& out);

    // The disk thread, and what it does with the lock held.
    void DiskLoop();
    void FillPlayRing();
    void DrainRecordRing(bool all);
    void HandRecordBlock(int frames);

    // The timer runs while commands wait.
    static int Tick(void* self)
    {
        auto* impl = static_cast<TImpl*>(self);
        // ServeQueue answers 1 even for the last command, so one more tick finds the queue empty,
        // clears mBusy and ends the timer.
        impl->mTimerOn = impl->ServeQueue() != 0;
        return impl->mTimerOn;
    }

    IScheduler* mpScheduler;
    std::deque<TCommand> mQueue;   // UI thread only
    // Set when a command is queued and cleared only when ServeQueue finds nothing left, so it
    // still holds while the last command runs.
    int mBusy = 0;
    bool mTimerOn = false;
    EPtr<IFileName> mName;

    // Shared by the commands and the disk thread under the lock.
    mutable std::mutex mLock;
    // Notified after an open, a rewind and the stop request; the disk thread may be waiting on it
    // without a time limit.
    std::condition_variable mWake;
    bool mStop = false;
    EPtr<IAudioFile> mFile;
    // A copy of the file's frame count, so that Status can answer without taking the lock.
    std::atomic<int32_t> mFileFrames{0};
    // Belongs to mFile, which hands out the next one at each write; it must not be used once the
    // file is dropped.
    IAudioBuf* mRecordBlock = nullptr;
    // Frames already placed in mRecordBlock, kept between drains; the block is handed over when
    // this reaches kRecordBlock.
    int mFilled = 0;
    int mBlockFrames = 0;
    std::unique_ptr<TChannelBuffer> mScratch;

    // What the audio thread reads.
    std::atomic<int> mState{kClosed};
    std::atomic<int> mGate{0};
    std::atomic<int> mInAudio{0};
    std::atomic<int> mLoop{0};
    std::atomic<int> mWhole{0};
    // No further frames will come from the file; the ring may still hold some to play.
    std::atomic<int> mEnded{0};
    std::atomic<bool> mHoldWrites{false};
    // Plain integers suffice for these two: commands change them only while the gate is closed.
    int mWholeFrames = 0;
    int mWholePosition = 0;   // audio thread, reset by the commands
    TFrameRing mRing;
    // A running total when playing through the ring, but the position itself for a file held
    // whole; Status reduces both to a position.
    std::atomic<int32_t> mPlayed{0};
    std::atomic<int32_t> mLateReads{0};
    std::atomic<int32_t> mLateWrites{0};
    std::atomic<int32_t> mRecorded{0};
    std::atomic<int32_t> mFileReadEvents{0};
    std::atomic<int32_t> mFileWriteEvents{0};
    std::atomic<int32_t> mDiskError{0};

    std::thread mDisk;
};

THDStreaming::TImpl::TImpl(IScheduler* scheduler) : mpScheduler(scheduler), mName(NewFileName())
{
    if (!mName)
        RaiseError(kMsgMemoryLow);
    // Started last, when every member exists and the check above has passed: an exception leaving
    // the constructor with a running thread would terminate the program.
    mDisk = std::thread([this] { DiskLoop(); });
}

THDStreaming::TImpl::~TImpl()
{
    // The timer holds a plain pointer to this object, so it has to go first. Commands still queued
    // are discarded, not run.
    if (mTimerOn)
        mpScheduler->KillTimer(&TImpl::Tick, this);
    mQueue.clear();
    Close();
    {
        // Set under the lock, so the disk thread cannot test mStop and then miss the notification
        // before it starts to wait.
        std::lock_guard lock(mLock);
        mStop = true;
    }
    mWake.notify_all();
    mDisk.join();
}

void THDStreaming::TImpl::Submit(const TCommand& command, int immediate)
{
    const bool opens = command.code == TCommand::Open || command.code == TCommand::Record;
    // The limit counts waiting commands of every kind: with 20 waiting an open is still queued,
    // with 21 it is dropped. Rewind, finish and close are always accepted.
    if (opens && WaitingCommands() > kMaxWaitingOpens)
        return;
    // An immediate command overtakes those in the queue, which still run afterwards.
    if (immediate) {
        Run(command);
        return;
    }
    mQueue.push_back(command);
    mBusy = 1;
    if (mpScheduler && !mTimerOn) {
        mpScheduler->AddTimer(40, &TImpl::Tick, this);
        mTimerOn = true;
    }
}

int THDStreaming::TImpl::ServeQueue()
{
    if (mQueue.empty()) {
        mBusy = 0;
        return 0;
    }
    // Copied and taken off the queue before it runs; a reference to the front would dangle after
    // the pop.
    const TCommand command = mQueue.front();
    mQueue.pop_front();
    Run(command);
    return 1;
}

void THDStreaming::TImpl::Run(const TCommand& command)
{
    switch (command.code) {
    case TCommand::Open:
        OpenForPlayback(command.file, command.loop);
        break;
    case TCommand::Rewind:
        Rewind();
        break;
    case TCommand::Record:
        OpenForRecording(command.file, command.bits, command.channels, command.rate);
        break;
    case TCommand::Finish:
        FinishRecording();
        break;
    case TCommand::Close:
        Close();
        break;
    }
}

void THDStreaming::TImpl::CloseGate()
{
    // Each side first sets its own flag and then looks at the other's. Sequentially consistent
    // order ensures that at least one sees the other: either the audio call finds the gate closed,
    // or this wait sees the call under way. Weaker order could let both go on.
    mGate.store(0, std::memory_order_seq_cst);
    // The audio side's read or write of the rings never waits.
    AwaitOwnerStep([this] { return mInAudio.load(std::memory_order_seq_cst) == 0; });
}

bool THDStreaming::TImpl::EnterAudio()
{
    // A flag and not a count, so it serves one audio call at a time. It is raised before the gate
    // is tested, and lowered again if the gate turns out closed.
    mInAudio.store(1, std::memory_order_seq_cst);
    if (mGate.load(std::memory_order_seq_cst))
        return true;
    LeaveAudio();
    return false;
}

void THDStreaming::TImpl::DropFile()
{
    // Callers hold the lock with the gate closed. The block pointer is cleared before the file
    // that owns it goes, and the state ends as closed.
    mRecordBlock = nullptr;
    mFile.Reset();
    mFileFrames.store(0, std::memory_order_relaxed);
    mScratch.reset();
    mState.store(kClosed, std::memory_order_release);
}

void THDStreaming::TImpl::OpenForPlayback(const TFileEntry& file, int loop)
{
    // A stream that is already playing ignores a further open; it has to be closed first. A
    // recording, in contrast, is finished to make way.
    if (State() == kPlayback)
        return;
    if (State() == kRecording)
        FinishRecording();
    CloseGate();
    std::unique_lock lock(mLock);
    DropFile();
    file.Get(*mName);
    mLoop.store(loop, std::memory_order_relaxed);
    const bool opened = Attempt([&] {
        mFile.Reset(OpenAudioFile(*mName, 2 * kBlockBytes, 1));
        // For 24-bit stereo 2048 / 3 / 2 gives 341 frames. The lower bound of 1 keeps files with
        // very many channels from getting a block of no frames.
        mBlockFrames = std::max(1, kBlockBytes / mFile->GetBytesPerSample() / mFile->GetChannels());
        mScratch = std::make_unique<TChannelBuffer>(mFile->GetChannels(), mFile->GetChannels(), mFile->GetRate(),
                                                    mBlockFrames);
        mScratch->AllocChannels();
        mRing.Reset(mFile->GetChannels(), kPlayRingBlocks * mBlockFrames);
        StartPlayback();
    });
    // No message here: the state stays closed and the gate shut, so ReadFrames delivers silence
    // and the owner learns of the failure from the state.
    if (!opened) {
        DropFile();
        return;
    }
    // State, file and ring are complete before the gate opens. The lock is released before the
    // notification so that the woken disk thread can take it at once.
    mState.store(kPlayback, std::memory_order_release);
    lock.unlock();
    mWake.notify_all();
    OpenGate();
}

// The lock is held and the gate closed: from the first frame, with the ring
// filled ahead so that the audio side starts with blocks to spare.
void THDStreaming::TImpl::StartPlayback()
{
    // A nonzero answer means the file is held whole; ReadWhole then serves the audio side and the
    // ring stays empty.
    const int whole = mFile->PrepareStreaming(mBlockFrames);
    mFile->SetLoopMode(mLoop.load(std::memory_order_relaxed));
    mWhole.store(whole, std::memory_order_relaxed);
    mWholeFrames = whole ? mFile->GetFrameCount() : 0;
    mWholePosition = 0;
    mFileFrames.store(mFile->GetFrameCount(), std::memory_order_relaxed);
    mRing.Clear();
    // Must come before the fill, whose loop tests this flag and may set it again when the file
    // ends within the ring.
    mEnded.store(0, std::memory_order_relaxed);
    mPlayed.store(0, std::memory_order_relaxed);
    mFileReadEvents.store(0, std::memory_order_relaxed);
    mLateReads.store(0, std::memory_order_relaxed);
    if (!whole)
        FillPlayRing();
}

void THDStreaming::TImpl::Rewind()
{
    if (State() != kPlayback)
        return;
    CloseGate();
    {
        std::lock_guard lock(mLock);
        // If the restart fails the stream stays in playback but counts as ended, so the audio side
        // gets what the ring holds and then silence.
        if (!Attempt([&] { StartPlayback(); }))
            mEnded.store(1, std::memory_order_release);
    }
    // After a failed read the disk thread waits without a time limit and would not resume filling
    // by itself.
    mWake.notify_all();
    OpenGate();
}

void THDStreaming::TImpl::OpenForRecording(const TFileEntry& file, int bits, int channels, int rate)
{
    // Unlike an open for playback, this does not end what is under way: it is ignored unless the
    // stream is closed.
    if (State() != kClosed)
        return;
    CloseGate();
    std::unique_lock lock(mLock);
    DropFile();
    file.Get(*mName);
    const bool created = Attempt([&] {
        // An existing file of that name is replaced; a failure to delete it is reported in the
        // same way as a failure to create.
        if (mName->Exists())
            mName->DeleteFile();
        TAudioFileSpec spec;
        spec.bits = bits;
        spec.channels = channels;
        spec.rate = rate;
        spec.blockFrames = 512;
        spec.frameCount = 512;
        spec.loopInRelease = 0;
        spec.loopEnd = 1;
        mFile.Reset(CreateAudioFile(*mName, spec, kCreateRecording));
        mRecordBlock = mFile->CreateRecordBuffers(512);
        mScratch = std::make_unique<TChannelBuffer>(channels, channels, rate, kRecordChunk);
        mScratch->AllocChannels();
        mRing.Reset(channels, kRecordRingFrames);
    });
    if (!created) {
        DropFile();
        // The lock is given up first so that it is not held for as long as the message box stays
        // open.
        lock.unlock();
        TMessage message(MakeStr("The file $1 cannot be opened for writing. It may be write-protected or in use by "
                                 "another task."));
        message.SetArg(1, mName->GetPath());
        ShowMessage(message, kBoxOk);
        return;
    }
    mFilled = 0;
    mRecorded.store(0, std::memory_order_relaxed);
    mLateWrites.store(0, std::memory_order_relaxed);
    mFileWriteEvents.store(0, std::memory_order_relaxed);
    mDiskError.store(0, std::memory_order_relaxed);
    mState.store(kRecording, std::memory_order_release);
    lock.unlock();
    mWake.notify_all();
    OpenGate();
}

// Every frame the audio side handed over reaches the file, however few; after
// a write the disk refused, the header counts the frames that are there.
void THDStreaming::TImpl::FinishRecording()
{
    if (State() != kRecording)
        return;
    CloseGate();
    try {
        std::lock_guard lock(mLock);
        // With the gate closed no new frames arrive, so this empties the ring for good. Of 20000
        // frames left with an empty block, 16384 go out as a full block and the remaining 3616 by
        // the call below.
        DrainRecordRing(true);
        if (mFilled > 0)
            HandRecordBlock(mFilled);
        mFile->FinishRecording();
        // Kept before the file is dropped, so that Status can still tell the error once the stream
        // is closed.
        mDiskError.store(mFile->GetStreamStatus().diskError, std::memory_order_release);
        mFile->Close();
        DropFile();
    } catch (...) {
        {
            // The exception has already released the lock taken in the try block, so it is taken
            // anew, and released again before the error is shown.
            std::lock_guard lock(mLock);
            DropFile();
        }
        ShowCaughtError();
    }
}

void THDStreaming::TImpl::Close()
{
    if (State() == kRecording)
        FinishRecording();
    CloseGate();
    std::lock_guard lock(mLock);
    // A failure to close is ignored, as the file is dropped in either case. After a recording
    // there is no file left here.
    if (mFile)
        Attempt([&] { mFile->Close(); });
    DropFile();
}

void THDStreaming::TImpl::SetLoop(int on)
{
    // This governs files streamed through the ring, where the file itself loops its block reads;
    // blocks already in the ring were read under the former setting. Files held whole follow the
    // loop argument of ReadFrames instead.
    mLoop.store(on, std::memory_order_relaxed);
    std::lock_guard lock(mLock);
    if (mFile && State() == kPlayback)
        mFile->SetLoopMode(on);
}

// ---- the audio side ----

int THDStreaming::TImpl::ReadFrames(int frames, int loop, TChannelBuffer& out)
{
    // Answers 1 only if every requested frame came from the file; the rest of the range is
    // cleared, so the caller always gets defined samples.
    frames = std::clamp(frames, 0, out.AllocatedLength());
    if (!EnterAudio()) {
        ClearFrames(out, 0, frames);
        return 0;
    }
    int result = 0;
    if (State() != kPlayback) {
        ClearFrames(out, 0, frames);
    } else if (mWhole.load(std::memory_order_relaxed)) {
        result = ReadWhole(frames, loop, out);
    } else {
        // If 512 frames are asked for and 300 are ready, 300 are copied, 212 cleared and 0 is
        // answered. That counts as a late read only while the file has more to give, not at its
        // end.
        const int take = std::min(frames, mRing.Readable());
        mRing.Pop(out, 0, take);
        mPlayed.fetch_add(take, std::memory_order_relaxed);
        ClearFrames(out, take, frames - take);
        result = take == frames;
        if (!result && !mEnded.load(std::memory_order_acquire))
            mLateReads.fetch_add(1, std::memory_order_relaxed);
    }
    // A mono file sounds on both sides. The ring's channel count is that of the file even when the
    // file is held whole, because the ring is set up at each open.
    if (State() == kPlayback && mRing.Channels() == 1 && out.Channels() > 1 && out.Channel(1))
        std::memcpy(out.Channel(1), out.Channel(0), sizeof(float) * size_t(frames));
    LeaveAudio();
    return result;
}

// The file lies whole in its work block, converted: no disk at all.
int THDStreaming::TImpl::ReadWhole(int frames, int loop, TChannelBuffer& out)
{
    int done = 0;
    // One request may wrap several times: with 300 frames, position 200 and 512 wanted, it takes
    // 100, then 300, then 112 and ends at position 112.
    while (done < frames) {
        if (mWholePosition >= mWholeFrames) {
            // Without looping the position stays at the end, so later calls stay silent until a
            // rewind. The test for an empty file prevents an endless loop.
            if (!loop || mWholeFrames < 1) {
                ClearFrames(out, done, frames - done);
                return 0;
            }
            mWholePosition = 0;
        }
        const int take = std::min(frames - done, mWholeFrames - mWholePosition);
        mFile->ReadToChannels(out, take, mWholePosition, done);
        mWholePosition += take;
        done += take;
    }
    mPlayed.store(mWholePosition, std::memory_order_relaxed);
    return 1;
}

void THDStreaming::TImpl::WriteFrames(int frames, const TChannelBuffer& in, int first)
{
    if (frames < 1 || !EnterAudio())
        return;
    if (State() == kRecording) {
        // The audio thread cannot wait for room, so frames that do not fit are dropped and only
        // those taken are counted as recorded.
        const int take = std::min(frames, mRing.Writable());
        mRing.Push(in, first, take);
        mRecorded.fetch_add(take, std::memory_order_relaxed);
        // Frames lost, or the disk falling behind: the recorder stops in time.
        if (take < frames || mRing.Readable() > mRing.Capacity() / 2)
            mLateWrites.fetch_add(1, std::memory_order_relaxed);
    }
    LeaveAudio();
}

TStreamStatus THDStreaming::TImpl::Status() const
{
    TStreamStatus status;
    // The late calls of the audio side and the events the file reports add up to one figure. Each
    // value is read on its own without the lock, so they may stem from slightly different moments.
    status.readEvents = mLateReads.load(std::memory_order_relaxed) + mFileReadEvents.load(std::memory_order_relaxed);
    status.writeEvents = mLateWrites.load(std::memory_order_relaxed) + mFileWriteEvents.load(std::memory_order_relaxed);
    const int32_t frames = mFileFrames.load(std::memory_order_relaxed);
    const int32_t played = mPlayed.load(std::memory_order_relaxed);
    // Looping lets the total run past the length: 2500 frames played of a 1000-frame file give
    // position 500. The test for frames above 0 also prevents a division by zero.
    status.readPosition = State() == kPlayback && frames > 0 ? played % frames : 0;
    status.framesWritten = mRecorded.load(std::memory_order_relaxed);
    status.diskError = mDiskError.load(std::memory_order_acquire);
    return status;
}

// ---- the disk side ----

void THDStreaming::TImpl::DiskLoop()
{
    // The lock is held except during the waits below, so a command gets in when a pass of filling
    // or draining is over.
    std::unique_lock lock(mLock);
    while (!mStop) {
        const bool failed = !Attempt([&] {
            if (State() == kPlayback && !mWhole.load(std::memory_order_relaxed))
                FillPlayRing();
            else if (State() == kRecording && !mHoldWrites.load(std::memory_order_acquire) && !mDiskError.load())
                DrainRecordRing(false);
        });
        // A file that fails ends playback, or stops the recording in time.
        if (failed && State() == kPlayback)
            mEnded.store(1, std::memory_order_release);
        else if (failed)
            mLateWrites.fetch_add(1, std::memory_order_relaxed);
        // With nothing to do, or after a failure, only a notification resumes the loop. A stray
        // wake-up does no harm, as stop and state are tested again.
        if (State() == kClosed || failed)
            mWake.wait(lock);
        else
            mWake.wait_for(lock, kDiskPoll);
    }
}

// Runs on the disk thread or, through StartPlayback, on the UI thread; the lock keeps the ring to
// one producer at a time.
void THDStreaming::TImpl::FillPlayRing()
{
    // Waits for room for a whole block, as a block read cannot be put back. With 341-frame blocks,
    // 48 of them fill 16368 of 16384 slots and the last 16 stay free.
    while (!mEnded.load(std::memory_order_relaxed) && mRing.Writable() >= mBlockFrames) {
        IAudioBuf* block = nullptr;
        const int frames = mFile->ReadNextBlock(block);
        mFileReadEvents.store(mFile->GetStreamStatus().readEvents, std::memory_order_relaxed);
        if (frames < 1 || !block) {
            mEnded.store(1, std::memory_order_release);
            return;
        }
        // The samples are converted in the file's block first, then turned into floats in the
        // scratch buffer, from which the ring takes them.
        mFile->ConvertAfterRead(*block, frames, 0);
        block->ReadToChannels(*mScratch, frames, 0, 0);
        mRing.Push(*mScratch, 0, frames);
    }
}

// Record blocks are handed to the file whole, except the last one.
void THDStreaming::TImpl::DrainRecordRing(bool all)
{
    for (int ready = mRing.Readable(); ready > 0; ready = mRing.Readable()) {
        // The least of what is ready, what the scratch holds and what the block still takes: with
        // 15000 frames in the block, at most 1384 more go in before it is handed over.
        const int take = std::min({ready, kRecordChunk, kRecordBlock - mFilled});
        mRing.Pop(*mScratch, 0, take);
        // Clipped while still floats, before the conversion to the file's sample format.
        ClipBuffersToFullScale(*mScratch, take);
        mRecordBlock->WriteFromChannels(*mScratch, take, mFilled, 0);
        mFile->ConvertBeforeWrite(*mRecordBlock, take, mFilled);
        mFilled += take;
        if (mFilled == kRecordBlock)
            HandRecordBlock(kRecordBlock);
        if (!all && mHoldWrites.load(std::memory_order_acquire))
            return;
    }
}

void THDStreaming::TImpl::HandRecordBlock(int frames)
{
    // The file answers with the block to fill next; the former pointer must not be written to any
    // more.
    mRecordBlock = mFile->WriteRecordBlock(frames);
    mFilled = 0;
    const TStreamStatus& status = mFile->GetStreamStatus();
    mFileWriteEvents.store(status.writeEvents, std::memory_order_relaxed);
    mDiskError.store(status.diskError, std::memory_order_release);
}

// ---- the front end ----

THDStreaming::THDStreaming(IScheduler* scheduler) : mImpl(std::make_unique<TImpl>(scheduler)) {}

// Defined here, where TImpl is complete, as its unique_ptr needs the full type to delete it.
THDStreaming::~THDStreaming() = default;

void THDStreaming::OpenForPlayback(IFileName& name, int loop, int immediate)
{
    TImpl::TCommand command;
    command.code = TImpl::TCommand::Open;
    command.file.Set(name);
    command.loop = loop;
    mImpl->Submit(command, immediate);
}

void THDStreaming::Rewind(int immediate)
{
    // The state is tested both now and when the command runs, since commands ahead of it in the
    // queue may change it.
    if (GetState() == kPlayback)
        mImpl->Submit(TImpl::Command(TImpl::TCommand::Rewind), immediate);
}

void THDStreaming::OpenForRecording(IFileName& name, int bits, int channels, int rate, int immediate)
{
    TImpl::TCommand command;
    command.code = TImpl::TCommand::Record;
    command.file.Set(name);
    command.bits = bits;
    // Recordings are mono or stereo: 0 becomes 1 and 6 becomes 2.
    command.channels = std::clamp(channels, 1, 2);
    command.rate = rate;
    mImpl->Submit(command, immediate);
}

void THDStreaming::FinishRecording(int immediate) { mImpl->Submit(TImpl::Command(TImpl::TCommand::Finish), immediate); }
void THDStreaming::Close(int immediate) { mImpl->Submit(TImpl::Command(TImpl::TCommand::Close), immediate); }
void THDStreaming::SetLoop(int on) { mImpl->SetLoop(on); }
int THDStreaming::ReadFrames(int frames, int loop, TChannelBuffer& out) { return mImpl->ReadFrames(frames, loop, out); }
void THDStreaming::WriteFrames(int frames, const TChannelBuffer& in, int first) { mImpl->WriteFrames(frames, in, first); }
int THDStreaming::GetState() const { return mImpl->State(); }
int THDStreaming::IsBusy() const { return mImpl->Busy(); }
TStreamStatus THDStreaming::GetStreamStatus() const { return mImpl->Status(); }
IAudioFile* THDStreaming::GetAudioFile() { return mImpl->File(); }
IFileName* THDStreaming::GetFileName() { return mImpl->File() ? mImpl->File()->GetFileName() : nullptr; }
int THDStreaming::ServeQueue() { return mImpl->ServeQueue(); }
int THDStreaming::FramesReady() const { return mImpl->FramesReady(); }
void THDStreaming::HoldDiskWrites(bool hold) { mImpl->HoldWrites(hold); }
int THDStreaming::GetBlockFrames() const { return mImpl->BlockFrames(); }

double THDStreaming::GetLengthMs() const
{
    const IAudioFile* file = mImpl->File();
    // While recording the answer is 0, because the file was created with a provisional frame count
    // of 512.
    return file && GetState() != kRecording ? file->GetFileDurationMs() : 0.0;
}

int THDStreaming::GetLengthFrames() const
{
    const IAudioFile* file = mImpl->File();
    return file && GetState() != kRecording ? file->GetFrameCount() : 0;
}

double THDStreaming::GetSampleRate() const
{
    const IAudioFile* file = mImpl->File();
    return file ? double(file->GetRate()) : 44100.0;
}

namespace {

// The source is kept, not its answer, so each request gets the scheduler current at that moment.
TSchedulerSource gStreamScheduler = nullptr;

class THDStreamingFactory final : public IDiskStreamFactory {
public:
    explicit THDStreamingFactory(TSchedulerSource scheduler) : mScheduler(scheduler) {}
    std::unique_ptr<IDiskStream> NewStream() override
    {
        return std::make_unique<THDStreaming>(mScheduler ? mScheduler() : nullptr);
    }
    double FileDurationMs(IFileName& name) override
    {
        // The file is open only for this call; if it cannot be opened or read the answer stays 0.
        double duration = 0.0;
        Attempt([&] {
            std::unique_ptr<IAudioFile> file(OpenAudioFile(name, 1024, 0));
            duration = file->GetFileDurationMs();
        });
        return duration;
    }

private:
    TSchedulerSource mScheduler;
};

} // namespace

void InstallHDStreaming(TSchedulerSource scheduler)
{
    // A second call replaces the factory. Streams made earlier go on working, as they keep their
    // scheduler and no link to the factory.
    static THDStreamingFactory* factory = nullptr;
    delete factory;
    factory = new THDStreamingFactory(scheduler);
    gStreamScheduler = scheduler;
    InstallDiskStreams(factory);
}

IScheduler* StreamScheduler() { return gStreamScheduler ? gStreamScheduler() : nullptr; }

} // namespace qv
