// The Grain Cloud's grains: a fixed pool of 191 grain slots and a terminator
// slot in the module's state, linked in two orderings at once.
//
// The time chain holds every slot: the used ones first, in the order of
// their next event time, then the free ones, then the terminator. The kernel
// finds the next due event at its head without a search and walks the
// sounding grains from the head up to the first free slot. The age chain
// holds the used slots in the order they were taken, so the oldest sounding
// grain is at hand when one has to fade out. Links are slot numbers (-1 for
// none), never addresses, so a state copied to another block stays linked.
//
// A slot starts with a sample voice record (samplevoice.h), which attaches
// the grain's sample and turns its pitch into a rate; the grain's reader,
// envelope, event and link fields follow it. Event times are 64-bit tick
// numbers, so they keep their order however long the module runs.
//
// Only the audio thread changes the list once the module plays; its
// initialisation runs where no kernel of the module runs. The operations are
// a few link changes each; SortHead walks at most the used slots.
#pragma once

#include "sampling/samplevoice.h"

#include <cstdint>

namespace qv::sampling {

// The fields of one grain slot, relative to the slot's first state slot.
struct TCloudGrainSlot : TVoiceSlot {
    // The grain form of the sample voice's last words.
    static constexpr int panL = kVoiceRecord[21];      // left pan gain with the grain's amplitude
    static constexpr int panR = kVoiceRecord[22];
    static constexpr int position = kVoiceRecord[23];  // read position from the start frame
    static constexpr int startFrame = kVoiceRecord[24];
    static constexpr int window = kVoiceRecord[25];    // forward: frames readable; backward: 1 - start frame
    static constexpr int key = kVoiceRecord[26];       // selects the grain's entry
    // The envelope: positions 0 to 4096 through the module's curve tables.
    static constexpr int attackInc = kVoiceRecord.slots;
    static constexpr int decayInc = attackInc + 1;
    static constexpr int envPos = attackInc + 2;
    static constexpr int attackLen = attackInc + 3;    // ticks
    static constexpr int sustainLen = attackInc + 4;
    static constexpr int decayLen = attackInc + 5;     // also the fade's length
    static constexpr int slide = attackInc + 6;        // rate change per tick
    static constexpr int gainL = attackInc + 7;        // this tick's gains
    static constexpr int gainR = attackInc + 8;
    static constexpr int fadeAmp = attackInc + 9;      // the envelope's value when the fade began
    static constexpr int nextEvent = attackInc + 10;   // TGrainEvent
    static constexpr int state = attackInc + 11;       // TGrainState
    static constexpr int next = attackInc + 12;        // time chain
    static constexpr int prev = attackInc + 13;
    static constexpr int newer = attackInc + 14;       // age chain
    static constexpr int older = attackInc + 15;
    static constexpr int eventTime = attackInc + 16;   // 64 bits: two slots
    static constexpr int slots = eventTime + 3;        // even, so each slot's pointers stay aligned
};
static_assert(TCloudGrainSlot::slots == 50 && TCloudGrainSlot::slots % 2 == 0);
static_assert(TCloudGrainSlot::panL == TGrainSlot::gainL && TCloudGrainSlot::position == TGrainSlot::accumulator &&
                  TCloudGrainSlot::startFrame == TGrainSlot::startOffset &&
                  TCloudGrainSlot::window == TGrainSlot::endCount,
              "the sample voice's grain routines serve the cloud's grains");

// A slot's next event.
enum TGrainEvent : int32_t { kGrainEnd = 0, kGrainStart = 1, kGrainSustain = 2, kGrainDecay = 3 };
// What a slot is doing.
enum TGrainState : int32_t { kGrainIdle = 0, kGrainAttack = 1, kGrainSustaining = 2, kGrainDecaying = 3, kGrainFading = 4 };

// Where a list keeps its head fields and its slots.
struct TGrainListPlace {
    int head;  // five slots: head, firstFree, count, oldest, newest
    int grains;
};

template <class S> class TGrainList {
public:
    using G = TCloudGrainSlot;
    static constexpr int kSlots = 191;
    static constexpr int kTerminator = kSlots;  // the last link of the time chain; never taken
    static constexpr int kNone = -1;

    TGrainList(S state, TGrainListPlace place) : s(state), at(place) {}

    // ---- fields
    int32_t Head() const { return s.GetI(at.head); }
    int32_t FirstFree() const { return s.GetI(at.head + 1); }
    int32_t Count() const { return s.GetI(at.head + 2); }
    int32_t Oldest() const { return s.GetI(at.head + 3); }
    int32_t Newest() const { return s.GetI(at.head + 4); }
    int Base(int32_t g) const { return at.grains + int(g) * G::slots; }
    TSampleVoice<S> Voice(int32_t g) const { return {s, Base(g)}; }
    int32_t I(int32_t g, int field) const { return s.GetI(Base(g) + field); }
    void SetI(int32_t g, int field, int32_t v) const { s.SetI(Base(g) + field, v); }
    float F(int32_t g, int field) const { return s.GetF(Base(g) + field); }
    void SetF(int32_t g, int field, float v) const { s.SetF(Base(g) + field, v); }
    int64_t EventTime(int32_t g) const { return int64_t(s.GetU64(Base(g) + G::eventTime)); }
    void SetEventTime(int32_t g, int64_t t) const { s.SetU64(Base(g) + G::eventTime, uint64_t(t)); }
    // Whether a free slot other than the terminator is left.
    bool HasFreeSlot() const { return FirstFree() != kTerminator; }

    // Every slot idle and bound (by `bindSlot(voice)`), linked in order,
    // slot 0 the one used slot, waiting to start at tick 0.
    template <class Bind> void Init(Bind bindSlot) const
    {
        for (int32_t g = 0; g <= kTerminator; ++g) {
            SetEventTime(g, 0);
            SetI(g, G::state, kGrainIdle);
            SetI(g, G::nextEvent, kGrainStart);
            bindSlot(Voice(g));
            SetI(g, G::next, g < kTerminator ? g + 1 : kNone);
            SetI(g, G::prev, g - 1);
            SetI(g, G::newer, kNone);
            SetI(g, G::older, kNone);
        }
        SetHead(0, 1, 1, 0, 0);
    }

    // Moves the head behind every used slot whose event time is below its own.
    void SortHead() const
    {
        const int32_t h = Head(), n = I(h, G::next);
        const int64_t t = EventTime(h);
        if (n == FirstFree() || EventTime(n) >= t)
            return;
        int32_t after = n;
        while (after != FirstFree() && EventTime(after) < t)
            after = I(after, G::next);
        s.SetI(at.head, n);
        SetI(n, G::prev, kNone);
        InsertBefore(h, after);
    }

    // Moves a used slot whose event time changed to its place.
    void Resort(int32_t r) const
    {
        if (r != Head()) {
            Unlink(r);
            PushFront(r);
        }
        SortHead();
    }

    // A used slot becomes the first free slot (the next one taken). The one
    // used slot left (the waiting grain) is never released.
    void Release(int32_t r) const
    {
        if (r == Head() && I(r, G::next) == FirstFree())
            return;
        if (Count() > 1)
            s.SetI(at.head + 2, Count() - 1);
        LeaveAgeChain(r);
        if (r == Head()) {
            const int32_t next = I(r, G::next);
            s.SetI(at.head, next);
            SetI(next, G::prev, kNone);
        } else {
            Unlink(r);
        }
        InsertBefore(r, FirstFree());
        s.SetI(at.head + 1, r);
    }
    void ReleaseHead() const { Release(Head()); }

    // Takes the first free slot: it becomes the head and the newest used
    // slot. The caller checks HasFreeSlot first, sets the slot's event and
    // calls SortHead. Answers the slot.
    int32_t TakeFree() const
    {
        const int32_t n = FirstFree();
        s.SetI(at.head + 2, Count() + 1);
        s.SetI(at.head + 1, I(n, G::next));
        Unlink(n);
        PushFront(n);
        const int32_t newest = Newest();
        SetI(newest, G::newer, n);
        SetI(n, G::older, newest);
        SetI(n, G::newer, kNone);
        s.SetI(at.head + 4, n);
        return n;
    }

private:
    void SetHead(int32_t head, int32_t firstFree, int32_t count, int32_t oldest, int32_t newest) const
    {
        s.SetI(at.head, head);
        s.SetI(at.head + 1, firstFree);
        s.SetI(at.head + 2, count);
        s.SetI(at.head + 3, oldest);
        s.SetI(at.head + 4, newest);
    }
    void Unlink(int32_t r) const
    {
        const int32_t prev = I(r, G::prev), next = I(r, G::next);
        SetI(prev, G::next, next);
        SetI(next, G::prev, prev);
    }
    void PushFront(int32_t r) const
    {
        const int32_t head = Head();
        SetI(r, G::prev, kNone);
        SetI(r, G::next, head);
        SetI(head, G::prev, r);
        s.SetI(at.head, r);
    }
    // Links r into the time chain just before `before` (never the head's place).
    void InsertBefore(int32_t r, int32_t before) const
    {
        const int32_t prev = I(before, G::prev);
        SetI(r, G::next, before);
        SetI(r, G::prev, prev);
        SetI(before, G::prev, r);
        SetI(prev, G::next, r);
    }
    void LeaveAgeChain(int32_t h) const
    {
        const int32_t newer = I(h, G::newer), older = I(h, G::older);
        if (h == Newest()) {
            s.SetI(at.head + 4, older);
            if (older != kNone)
                SetI(older, G::newer, kNone);
        } else {
            SetI(newer, G::older, older);
        }
        if (h == Oldest()) {
            s.SetI(at.head + 3, newer);
            if (newer != kNone)
                SetI(newer, G::older, kNone);
        } else {
            SetI(older, G::newer, newer);
        }
        SetI(h, G::newer, kNone);
        SetI(h, G::older, kNone);
    }

    S s;
    TGrainListPlace at;
};

} // namespace qv::sampling
