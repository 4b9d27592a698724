// The disk side of a Tapedeck whose tape streams from disk: the stream the
// deck records into or plays from, and what stands between the engine's rate
// and the file's. A recorded block goes through the fixed resampler to the
// record rate; a played block is read at the file's rate and converted by the
// fixed resampler where it has the ratio, else by the general converter, so
// that a 44.1 kHz file under a 48 kHz engine plays at its pitch.
//
// Threads. The deck's handlers (any thread) and entry points only ask for
// stream commands, by setting bits in one atomic word; the UI thread serves
// them on the stream scheduler's timer, or at once where an entry point needs
// the file closed before it returns. While a command waits, the deck's ticks
// do not run, and serving starts only once no tick is under way: the buffers
// and converters belong to the audio thread while nothing waits, and to the
// server while something does. The deck's state stays the audio thread's:
// the server only opens and closes files (it finishes a recording only while
// a tape change holds the deck), and a write the disk refused is passed to the
// deck's next tick, which ends the recording. The object is made, and
// deleted, on the UI thread.
#pragma once

#include "base/channelbuffer.h"
#include "base/object.h"
#include "base/str.h"
#include "sound/resampler.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace qv {
class IFileName;
class IScheduler;
class THDStreaming;
class TPullConverter;
class TSModul;
} // namespace qv

namespace qv::sampling {

class TTapeDisk final : public TBase {
public:
    // The commands, served in this order.
    enum TCommand : uint32_t {
        kFinish = 1,  // the deck's recording ends with the frames its block holds (while held)
        kClose = 2,
        kRewind = 4,
        kRecord = 8,  // opens the tape's file for the deck's recording
        kPlay = 16,   // opens the tape's file for playback
    };
    // Serves the commands asked for: the deck's part of the work. UI thread.
    using TServeFkt = void (*)(TSModul& owner, TTapeDisk& disk, uint32_t commands);

    TTapeDisk(TSModul& owner, int channels, TServeFkt serve);
    ~TTapeDisk() override;
    TTapeDisk(const TTapeDisk&) = delete;
    TTapeDisk& operator=(const TTapeDisk&) = delete;

    // ---- any thread ----
    // Adds the commands and drops those given as dropped.
    void Ask(uint32_t commands, uint32_t dropped = 0);
    uint32_t Asked() const { return mAsked.load(std::memory_order_acquire); }
    // Playback loops the file (applied by the next serve, without holding the deck).
    void SetLoop(bool on);
    int StreamState() const;
    // Whether the disk refused a write since the last call: the recording then ends.
    bool TakeRefusal() { return mRefused.load(std::memory_order_relaxed) && mRefused.exchange(false); }
    // The open file's rate, 0 while no file plays; the rate of the recording.
    int FileRate() const { return mFileRate.load(std::memory_order_acquire); }
    int RecordRate() const { return mRecordRate.load(std::memory_order_acquire); }
    float FileLengthMs() const { return mFileLengthMs.load(std::memory_order_acquire); }

    // ---- UI thread ----
    // Serves whatever waits on the stream scheduler's timer from now on, once
    // there is one (a deck made before the program's scheduler gets it at its
    // next binding).
    void Watch();
    // Serves whatever waits, now; a recording whose disk refused a write is
    // finished first, and the user told.
    void Serve();
    // What serving does with the stream.
    void Close();
    void Rewind(int engineRate);
    // Answers whether the file is open for recording, at `rate` (engine rate
    // and port rate permitting).
    bool OpenForRecording(IFileName& name, int engineRate, int portRate);
    bool OpenForPlayback(IFileName& name, int engineRate);

    // ---- audio thread ----
    // A tick of the deck runs between Enter (when it answers true: nothing
    // waits) and Leave.
    bool Enter();
    void Leave() { mInTick.store(0, std::memory_order_release); }
    // Records `frames` frames of the block (the deck's channels, a block's
    // frames apart); answers the frames that went to the file. Also the server.
    int Record(const float* block, int frames, int engineRate);
    // Fills the block's frames from the file; answers false when
    // the file could not give them all (closed, ended or late: the rest silent).
    bool Play(float* block, bool loop, int engineRate);
    // The file's frame that plays next.
    int FilePosition() const;

    // Test hook: the stream.
    THDStreaming& Stream() { return *mStream; }

private:
    static int Tick(void* self);
    TStr StopOnDiskError(int& diskError);
    static bool ReadFromStream(void* self, TChannelBuffer& into, int frames);
    void PreparePlayback(int engineRate);
    void WaitForTick() const;

    TSModul& mOwner;
    int mChannels;
    TServeFkt mServe;
    IScheduler* mScheduler = nullptr;
    std::unique_ptr<THDStreaming> mStream;
    TChannelBuffer mRecordBuffer, mPlayBuffer, mConverted;
    TResampler mRecordResampler, mPlayResampler;
    std::unique_ptr<TPullConverter> mConverter; // for ratios the resampler lacks
    bool mPullLoop = false;
    bool mServing = false; // UI thread

    std::atomic<uint32_t> mAsked{0};
    std::atomic<int> mInTick{0};
    std::atomic<bool> mRefused{false};
    std::atomic<int> mLoop{0};
    std::atomic<bool> mLoopChanged{false};
    std::atomic<int> mFileRate{0};
    std::atomic<int> mRecordRate{0};
    std::atomic<float> mFileLengthMs{0.0f};
};

} // namespace qv::sampling
