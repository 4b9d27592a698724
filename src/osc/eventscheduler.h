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
// An event may also be filed at a delay from now (senders that stamp wall
// clock time): it takes the clock's time when the audio thread takes it.
//
// A time that is not a finite number is refused: it could neither be ordered
// nor reached. The heap keeps the kCapacity earliest events: when it is full,
// the latest of them and the newcomer is dropped, so far-future events can
// never crowd out ones that are due. Between two ticks at most kCapacity
// events can be filed; more are refused. A clear raises a generation number:
// the audio thread then drops every event filed before it and forgets the
// clock, so a clear never waits for the audio thread and the audio thread
// never waits for anyone.
#pragma once

#include "model/ensemble/midiqueue.h"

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
    bool delayed = false;    // time counts from the clock when taken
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

    // Any thread but the audio thread: files an event at the time in
    // seconds; false when the time is not a finite number or kCapacity
    // events were filed since the last tick.
    bool Schedule(int kind, int status, int data1, int data2, double time);
    // The same at `delay` seconds after the clock (at once when not positive).
    bool ScheduleAfter(int kind, int status, int data1, int data2, double delay);
    // Any thread but the audio thread: drops every event filed so far and
    // leaves the clock to the next event. Takes effect at the next tick.
    void Clear();
    // Audio thread, once per control tick of dt seconds: delivers what is
    // due through the callback, in time order. Wait-free.
    void DeliverDue(double dt);
    // Events filed and neither delivered nor dropped yet. Any thread.
    int PendingCount() const { return mPending.load(std::memory_order_acquire); }

    // Seconds added to every event's time before the due test. Any thread.
    void SetTimeOffset(double seconds) { mOffset.store(seconds, std::memory_order_relaxed); }
    double GetTimeOffset() const { return mOffset.load(std::memory_order_relaxed); }

private:
    bool File(TOSCEventNode node);
    // Audio thread.
    void TakeFiled();
    void Take(TOSCEventNode node);
    void Push(const TOSCEventNode& node);
    // A full heap: the newcomer replaces the latest event when it is earlier,
    // else it is dropped.
    void PushIntoFull(const TOSCEventNode& node);
    void SiftUp(const TOSCEventNode& node, int i);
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
