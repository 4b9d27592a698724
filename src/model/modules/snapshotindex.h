// An instrument's snapshot index: which of its 128 snapshots are stored, the
// numbers of the current one (the store number, which recalls and stores set,
// and the number a Snap Shot module selects), how many recalls were made, and
// the mapping from a parent instrument's snapshot numbers to this one's.
//
// One writer while blocks run: the thread that owns the engine. A recall or
// store reads the index and changes it there in the same step as it recalls
// or stores the values, so a store the UI thread asks for and one that MIDI
// or a Snap Shot module makes meanwhile are made one after the other: the
// stored set, the numbers and the count of recalls always describe the
// values the owner last made, and a recall never finds a snapshot stored
// before its values are. The UI thread never writes that state: TInstr posts
// its changes to the owner (made at the next block start, or at once while no
// block can run; kept when refused, as the UI thread's other changes are).
// Every word is whole, so any thread reads what the owner last made, one word
// at a time; a snapshot is marked stored, and a recall counted, once its
// values are in (release), so a thread that sees the mark sees them. The
// settings (recall by MIDI, by parent, store by parent) are the UI thread's,
// set in place, and the owner only reads them; so is the count of recalls
// the tool box has shown.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace qv {

class TSnapshotIndex {
public:
    static constexpr int kSnapshots = 128;

    // [any] Nothing stored, no mapping.
    TSnapshotIndex();

    // ---- [any] the owner's state, as last made ----
    bool IsStored(int number) const;
    int LastStored() const;
    // The k-th stored snapshot (0 for a negative k, -1 past the last).
    int NthStored(int k) const;
    int StoreNumber() const { return mStoreNumber.load(std::memory_order_relaxed); }
    int SelectedNumber() const { return mSelectedNumber.load(std::memory_order_relaxed); }
    // The own snapshot a parent's snapshot recalls; -1: none.
    int ParentMap(int parentNumber) const;
    // The settings.
    bool IsRecallByMidi() const { return mRecallByMidi.load(std::memory_order_relaxed); }
    bool IsRecallByParent() const { return mRecallByParent.load(std::memory_order_relaxed); }
    bool IsStoreByParent() const { return mStoreByParent.load(std::memory_order_relaxed); }

    // ---- [owner] changes ----
    // A store or recall of `number` makes it current.
    void Stored(int number);
    void Recalled(int number);
    void SetStored(int number, bool stored);
    void Select(int number) { mSelectedNumber.store(number, std::memory_order_relaxed); }
    void SetStoreNumber(int number) { mStoreNumber.store(number, std::memory_order_relaxed); }
    void MapParent(int parentNumber, int number);
    void ForgetParentMap();

    // ---- [ui] the UI thread's words ----
    // The settings, set in place.
    void SetRecallByMidi(bool on) { mRecallByMidi.store(on, std::memory_order_relaxed); }
    void SetRecallByParent(bool on) { mRecallByParent.store(on, std::memory_order_relaxed); }
    void SetStoreByParent(bool on) { mStoreByParent.store(on, std::memory_order_relaxed); }
    // Whether the owner made a recall the tool box has not shown yet; the
    // tool box says it showed them all.
    bool HasUnshownRecall() const { return mRecalls.load(std::memory_order_acquire) != mRecallsShown; }
    void RecallsShown() { mRecallsShown = mRecalls.load(std::memory_order_relaxed); }

private:
    static constexpr int kWordBits = 64;
    using TWord = std::atomic<uint64_t>;
    static bool IsValid(int number) { return number >= 0 && number < kSnapshots; }
    static uint64_t Bit(int number) { return uint64_t{1} << (number % kWordBits); }

    std::array<TWord, kSnapshots / kWordBits> mStored{};
    std::array<std::atomic<int>, kSnapshots> mParentMap;
    std::atomic<int> mStoreNumber{0};
    std::atomic<int> mSelectedNumber{0};
    std::atomic<uint32_t> mRecalls{0};
    std::atomic<bool> mRecallByMidi{false};
    std::atomic<bool> mRecallByParent{false};
    std::atomic<bool> mStoreByParent{false};
    uint32_t mRecallsShown = 0;   // the UI thread's
};

} // namespace qv
