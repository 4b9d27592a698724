#pragma once
// The audio driver of the engine library: the host clocks it. Each host block's frames are gathered
// into the engine's blocks of kBlockFrames port frames; a full block runs the engine (ProcessBlock)
// with the gathered input, and its output is played during the next kBlockFrames host frames, so the
// engine is heard exactly kBlockFrames frames late whatever block lengths the host uses: that is the
// latency the plug-in reports. The host's MIDI keeps its frame offsets: an event reaches the engine
// at the same frame of the engine block as it had in the host's stream, so it sounds kBlockFrames
// after its frame, like the audio. The engine runs at the host's rate times the ensemble's rate
// factor and is resampled to the host's rate; a change of either renews the block's length.
//
// The MIDI the ensemble sends goes to the host with the frame of the sound it belongs to: an event
// of an engine block's frame f is handed over with the host block that plays that block's frame f,
// at its offset there. What another thread sends goes with the next host block, at its start.
//
// Stopping and pausing (UI thread, or a host thread as the ensemble's owner) halt the engine: the
// blocks that begin after play silence, and the host's MIDI is dropped until the engine runs again.
// The halt waits for a host block that is being computed to end, at most TOwner::kStuckBlockWait,
// so that no host call waits without a bound; then what the blocks gathered is cleared once, so
// that the output starts again from silence, the next engine block starting at the host's next
// frame. Cleared by the halting thread when the block ended in time; else by the host's process
// thread at the start of its next block, before it plays anything, the halt answering false: the
// caller then knows a block is still under way, and changes nothing the blocks read (the owner's
// stop gives processing back and calls the block stuck, model/ensemble/owner.h). A rate change
// made behind a stuck block is owed and followed by the next SettleOwedRate.
#include "devices/audioinout.h"
#include "model/ensemble/midiqueue.h"
#include "plugin/engineabi.h"

#include <atomic>
#include <pthread.h>

namespace qv::plugin {

struct TProcessRecord;
struct TMidiBlock;

class THostAudio : public TAudioInOut {
public:
    static constexpr int kBlockFrames = 256;

    explicit THostAudio(IAudioHost* host);
    ~THostAudio() override;

    // Audio thread: one host block, in place of the outputs or added to them (record.accumulate).
    // Silence while the engine does not run.
    void ProcessHostBlock(const TProcessRecord& record);
    // Audio thread: the host's MIDI of its coming block, each event kept for the engine block that
    // holds its frame; what does not fit in kPendingEvents is dropped.
    void TakeHostMidi(const TMidiBlock& block);
    // The frames the output lags the input and the MIDI.
    static int Latency() { return kBlockFrames; }
    // A MIDI message of the ensemble for the host: status, data 1 and data 2 from the low byte up.
    // The audio thread inside an engine block, or any one other thread.
    void SendToHost(uint32_t message);
    // Audio thread, after ProcessHostBlock: the ensemble's events of the block just played, or
    // null when there are none; valid until ClearHostEvents.
    const TEventList* HostEvents() const { return mHostEvents.count > 0 ? mHostEvents.List() : nullptr; }
    void ClearHostEvents() { mHostEvents.count = 0; }
    // Any thread: how many engine blocks have run since the driver was made.
    uint64_t EngineBlocksRun() const { return mEngineBlocksRun.load(std::memory_order_acquire); }

    int GetKind() override { return kAudioNone; }
    int GetOutputChannelCount() override { return 2; }
    int GetInputChannelCount() override { return 2; }
    void ClearBuffers() override {}
    // Owner: also a host block a halt's wait ran out on, until it ends.
    bool BlockUnderWay() override;
    // The longest host block yet, when longer than an engine block: a host
    // that hands over many engine blocks at once leaves gaps that long.
    double BlockSeconds() override;
    // Owner: follows a rate change that a stuck block held back, once no block is under way.
    void SettleOwedRate();

protected:
    void DriverStart() override { Run(); }
    // Behind a stuck block the halt is made when it ends (above); TOwner's stop sees the block.
    void DriverStop() override { (void)Halt(); }
    void DriverPause() override { (void)Halt(); }
    void DriverRestart() override { Run(); }
    void UpdateLatency() override;
    float PeakLevel(float, float) override { return 0.0f; }
    void ClearOutputBlock() override {}
    void ReadInputBlock(TChannelBuffer& input) override;

private:
    static constexpr int kPendingEvents = 2 * kMidiBlockEvents;
    static constexpr int kOutgoingEvents = 1024;
    static constexpr int kHostEventsPerBlock = 512;
    // An event for the host at its frame, counted in host frames since the driver started.
    struct TOutgoing {
        uint64_t frame;
        uint32_t message;
    };

    void Run();
    // False when a host block is still under way after the halt's wait (the header's note).
    [[nodiscard]] bool Halt();
    // Either thread, once it owns the gathered frames: clears them when a halt asked for it.
    void TakeOwedClear();
    void ClearGathered();
    // Audio thread: a host block while the engine runs, and one while it is halted.
    void PlayHostBlock(const TProcessRecord& record);
    void PlaySilence(const TProcessRecord& record);
    void RunEngineBlock();
    // UI thread: the ensemble's rate factor or the host's rate changed.
    void FollowRate(TShared&);
    void FollowRateNow();
    void KeepHostMidi(const TMidiBlock& block);
    void KeepPending(uint32_t frame, const TMidiMessage& message);
    void KeepOutgoing(uint64_t frame, uint32_t message);
    // The outgoing events due before `end` become the host's list, offset from `start`.
    void HandOver(uint64_t start, uint64_t end);

    std::atomic<int> mRunning{0};
    // The thread running an engine block, while it runs one.
    std::atomic<pthread_t> mEngineBlockThread{};
    std::atomic<int> mInHostBlock{0};
    // A halt's clearing of the gathered frames, not made yet.
    std::atomic<int> mClearOwed{0};
    // Owner: a rate change not followed yet; the last halt's wait ran out.
    bool mRateOwed = false;
    bool mHaltRanOut = false;
    std::atomic<uint64_t> mEngineBlocksRun{0};
    std::atomic<int> mLongestHostBlock{0};   // frames
    // The frames gathered for the next engine block, and the last block's output being played.
    float mIn[2][kBlockFrames] = {};
    float mOut[2][kBlockFrames] = {};
    int mPosition = 0;
    // The host's events not yet run, by frame counted from the start of the block being gathered.
    TTimedMidi mPending[kPendingEvents] = {};
    int mPendingCount = 0;
    // Host frames played before the current host block, and where the engine block that runs
    // now will be heard.
    uint64_t mPlayed = 0;
    uint64_t mEngineBlockHeardAt = 0;
    TOutgoing mOutgoing[kOutgoingEvents] = {};
    int mOutgoingCount = 0;
    TSpscQueue<uint32_t, 256> mFromOtherThreads;
    TMidiEvent mHostEventRecords[kHostEventsPerBlock] = {};
    TEventBuffer<kHostEventsPerBlock> mHostEvents;
};

} // namespace qv::plugin
