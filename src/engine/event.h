// Event dispatch: how control values travel through the module graph.
//
// An event is delivered by calling the handler (TEventFkt) that the model bound
// to the receiving input. Sending a value on an event output stores it in the
// output's value slot (the output pin's index) and then calls the handler of
// every connection of that output's fan-out, in connection order, depth first:
// when SendEvent returns, every module downstream has handled the value. Nothing
// is queued. A mono sender calls each target once per voice of the target; a
// poly sender calls each target once with its own voice. Targets without a
// module or whose module is inactive are skipped.
//
// Two modules that feed each other's event inputs would recurse without end, so
// nested sends are bounded: past kMaxEventDepth the calls are dropped, counted,
// and the first drop raises a report the UI side takes once.
#pragma once

#include "model/modules/mem.h"

#include <cstdint>
#include <cstring>

namespace qv {

// Every sender sends a value that is no number (NaN or an infinity) as 0: an event output never
// holds one, and no module downstream takes one from an event. What reached a module's audio
// input is its own to recover from.

// Nested sends one thread may have running before further calls are dropped.
inline constexpr int kMaxEventDepth = 256;

// Mono sender: slot `out` := value, then every voice of every target.
// Runs on the thread that produced the event; never allocates or locks.
void SendEvent(TMem* mem, int out, float value);
// Mono sender without the store: every voice of every target of `out`.
// Runs on the thread that produced the event; never allocates or locks.
void SendToAllVoices(TMem* mem, int out, float value);
// Poly sender: slot `out` of `voice` := value, then each target once with `voice`.
// Runs on the thread that produced the event; never allocates or locks.
void SendEventVoice(TMem* mem, int out, int voice, float value);

// Holds one level of nested sending while a sender walks a fan-out itself
// (handlers that pick their targets' voices): when it is not Entered, the
// depth bound is reached and the sender calls no handler. Any thread.
class TNestedSend {
public:
    TNestedSend();
    ~TNestedSend();
    TNestedSend(const TNestedSend&) = delete;
    TNestedSend& operator=(const TNestedSend&) = delete;
    bool Entered() const { return mEntered; }

private:
    bool mEntered;
};

// Calls `deliver`(target, handler) for every entry of fan-out `out`, active or
// not: for senders that choose their targets' voices themselves.
template <class F> void ForEachTarget(TMem* mem, int out, F deliver)
{
    if (!mem->mpNumTargets || out < 0 || out >= mem->mNumEventOuts)
        return;
    TNestedSend nested;
    if (!nested.Entered())
        return;
    for (int i = 0; i < mem->mpNumTargets[out]; ++i)
        deliver(mem->mppTargetMems[out][i], mem->mppTargetFkts[out][i]);
}

// One voice of the block that receives an event, as a handler sees it. A
// handler written over it serves mono and poly blocks alike: in a poly block
// slot k is element [voice] of value slot k and input k element [voice] of
// audio input k, and a result goes to the same voice of each target; a mono
// block ignores the voice and sends to every voice of each target.
struct TEventVoice {
    TMem* mem;
    int voice;

    float& Slot(int s) const { return mem->Value(s, voice); }
    int32_t SlotInt(int s) const
    {
        int32_t i;
        std::memcpy(&i, &Slot(s), sizeof i);
        return i;
    }
    void SetSlotInt(int s, int32_t v) const { std::memcpy(&Slot(s), &v, sizeof v); }
    float Input(int i) const { return mem->mppInputs[i][mem->IsPoly() ? voice : 0]; }
    float Rate() const { return mem->mRateFactor; }
    // Stores `value` in slot `out` and sends it on.
    void Send(int out, float value) const
    {
        if (mem->IsPoly())
            SendEventVoice(mem, out, voice, value);
        else
            SendEvent(mem, out, value);
    }
};

// The handler that does nothing (ids 0 and 214 to 218).
void NullEventFkt(TMem* mem, int voice, float value);

// The mono handler of an event-handler id (0 to 246), or null when the id has
// none among the basic modules.
TEventFkt GetMonoEventFkt(int id);

// Calls dropped so far because nested sends passed kMaxEventDepth.
uint64_t DroppedEventCount();
// True exactly once, after the first dropped call. UI thread.
bool TakeEventCycleReport();
// Tells the user, once, that events were dropped in a loop of modules; for
// the UI thread's periodic check.
void ShowEventCycleReport();

} // namespace qv
