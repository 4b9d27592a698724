// The OSC event schedule: MIDI-like events filed by the time tags of the
// messages that carried them, delivered on the audio thread at control-rate
// resolution.
//
// Filing happens on the socket thread that parsed the message; delivery on
// the audio thread, once per control tick. The two meet in a fixed
// single-producer queue (filers take turns under a mutex the audio thread
// never touches). The audio thread owns everything else: a binary min-heap
// of at most kCapacity events ordered by time and then by filing order, and
// the clock. The clock is set to the time of the first event after creation
// or a clear and then advances by each tick's length; an event leaves at the
// first tick at which its time plus the offset is not later than the clock.
// At most kCapacity events are pending (queued or in the heap); more are
// dropped. A clear raises a generation number: the audio thread then drops
// every event filed before it and forgets the clock, so a clear never waits
// for the audio thread and the audio thread never waits for anyone.
#pragma once

#include "model/midiqueue.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qv {

// kind: the MIDI status's high four bits minus 8 (7 for system messages,
// whose status is the low four bits of the status byte).
using TOSCEventFkt = void (*)(void* userData, int kind, int status, int data1, int data2);

struct TOSCEventNode {
    double time = 0.0;
    uint64_t order = 0;      // filing order, for events with equal times
    uint32_t generation = 0; // the clears that came before it
    int32_t kind = -1;
    int32_t status = -1;
    int32_t data1 = 0;
    int32_t data2 = 0;
};

class TOSCEventScheduler {
public:
    static constexpr int kCapacity = 512;

    TOSCEventScheduler(void* userData, TOSCEventFkt callback) : mpUserData(userData), mCallback(callback) {}
    TOSCEventScheduler(const TOSCEventScheduler&) = delete;
    TOSCEventScheduler& operator=(const TOSCEventScheduler&) = delete;

    // Any thread but the audio thread: files an event at the time (a finite
    // number of seconds); false when kCapacity events are pending.
    bool Schedule(int kind, int status, int data1, int data2, double time);
    // Any thread but the audio thread: drops every event filed so far and
    // leaves the clock to the next event. Takes effect at the next tick.
    void Clear();
    // Audio thread, once per control tick of dt seconds: delivers what is
    // due through the callback, in time order. Wait-free.
    void DeliverDue(double dt);
    // Events filed and neither delivered nor dropped by a tick yet. Any thread.
    int PendingCount() const { return mPending.load(std::memory_order_acquire); }

    // Seconds added to every event's time before the due test. Any thread.
    void SetTimeOffset(double seconds) { mOffset.store(seconds, std::memory_order_relaxed); }
    double GetTimeOffset() const { return mOffset.load(std::memory_order_relaxed); }

private:
    // Audio thread.
    void TakeFiled();
    void Push(const TOSCEventNode& node);
    TOSCEventNode PopEarliest();
    void DropHeap();

    void* mpUserData;
    TOSCEventFkt mCallback;
    std::atomic<double> mOffset{0.0};
    std::atomic<int> mPending{0};
    std::atomic<uint32_t> mGeneration{0};

    // Filing side, under mFiling.
    std::mutex mFiling;
    uint64_t mNextOrder = 0;
    TSpscQueue<TOSCEventNode, kCapacity> mFiled;

    // Audio side.
    TOSCEventNode mHeap[kCapacity];
    int mCount = 0;
    bool mSynced = false;
    double mClock = 0.0;
    uint32_t mSeenGeneration = 0;
};

} // namespace qv
