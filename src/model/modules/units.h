// Units of a table axis and the table settings of a table module.
//
// TParamUnitsParams says how positions along one axis of a table (or a
// waveform view) are shown: as the cell index, as a fraction of the range
// [0 ... 1], in milliseconds, in tempo ticks (bars:beats:ticks) or in percent.
// Its timing values stay linked: tempo × ticks per beat × samples per tick =
// samples per second × 60 (only changing the rate outside tempo ticks breaks
// the link on purpose). TArrayModParams holds what a table module keeps about
// its table: whether the table's data travel inside the module record, the
// interpolation mode, clip or wrap, and the fallback flag that keeps the engine
// off the table while it is being replaced. The table page changes the
// interpolation and the clip switch in place while the Event Table's handlers
// read them on the thread that owns the engine: each is one whole word, so a
// handler reads the old setting or the new one. The Audio Table's kernel is
// a variant the two settings pick, so a change of either picks it again.
#pragma once

#include "base/str.h"

#include <atomic>
#include <cstdint>

namespace qv {

class TSModul;
class TInOut;

class TParamUnitsParams {
public:
    enum : int32_t { kIndex = 0, kUnitRange = 1, kMilliseconds = 2, kTempoTicks = 3, kPercent = 4 };
    // The rate runs from one frame a second to the most a sound file the
    // table is saved as can carry: a WAV file counts a second's bytes (up to
    // eight a frame) in a signed 32-bit word.
    static constexpr float kMinSamplesPerSec = 1.0f;
    static constexpr float kMaxSamplesPerSec = 1.0e8f;

    virtual ~TParamUnitsParams() = default;

    // Refuses milliseconds without a positive rate and tempo ticks without a
    // positive tick length (answers false, the unit stays).
    bool SetUnit(int32_t unit);
    // Kept within the bounds above; not a number gives the lowest rate.
    void SetSamplesPerSec(float value);
    void SetSamplesPerTick(float value);
    void SetTempo(float value);
    void SetTicksPerBeat(int32_t value);
    float GetNumberOfBeats() const;
    void SetNumberOfBeats(float beats);

    int32_t GetUnit() const { return mUnit; }
    float GetSamplesPerSec() const { return mSamplesPerSec; }
    float GetTempo() const { return mTempo; }
    float GetSamplesPerTick() const { return mSamplesPerTick; }
    int32_t GetTicksPerBeat() const { return mTicksPerBeat; }
    int32_t GetBeatsPerBar() const { return mBeatsPerBar; }
    float GetRange() const { return mRange; }
    void SetRange(float cells) { mRange = cells; }

    // Size of one display unit in cells; with excludeLast the range counts
    // its last cell out (the span between first and last cell).
    float GetUnitSize(bool excludeLast) const;
    float ToUnits(float value, bool excludeLast) const { return value * GetUnitSize(excludeLast); }
    float FromUnits(float value, bool excludeLast) const { return value / GetUnitSize(excludeLast); }
    float GetRangeInUnits(bool excludeLast) const;
    TStr FormatValue(float value, bool excludeLast) const;

    // The stored form: nine 32-bit values; the range is not stored. The rate
    // read is kept within its bounds, as SetSamplesPerSec keeps it.
    void Read(TInOut& stream);
    void Write(TInOut& stream) const;

private:
    int32_t mUnit = kIndex;
    float mSamplesPerSec = 48.0f;
    float mTempo = 120.0f;
    float mSamplesPerTick = 1.0f;
    int32_t mTicksPerBeat = 24;
    int32_t mBeatsPerBar = 4;
    float mExtra1 = 1.0f; // the extra values are kept and stored, never interpreted
    float mExtra2 = 1.0f;
    int32_t mExtraWord = 0;
    float mRange = 1.0f; // cells along the axis, set by the owning table; not stored
};

class TArrayModParams {
public:
    explicit TArrayModParams(TSModul* module) : mpModule(module) {}
    virtual ~TArrayModParams() = default;

    // Copies the stored settings, not the fallback flag.
    virtual void CopyFrom(const TArrayModParams& other);

    TSModul* GetModule() const { return mpModule; }
    int32_t GetBackup() const { return mBackup; }
    void SetBackup(int32_t on) { mBackup = on; }
    // [ui] sets, [any] reads. Each of them picks the module's kernel
    // variant, so a change has it picked again.
    int32_t GetInterpolation() const { return mInterpolation.load(std::memory_order_relaxed); }
    void SetInterpolation(int32_t mode);
    int32_t GetClip() const { return mClip.load(std::memory_order_relaxed); }
    void SetClip(int32_t on);
    int32_t GetFallback() const { return mFallback; }
    void SetFallback(int32_t on);
    // True while the engine must run the module's fallback routine: while the
    // flag is set, while its table is not ready, or when it has none.
    bool UseFallbackRoutine() const;
    // The table settings stored in a table module's record, then the module's
    // table: embedded in the record, shared with a live table, or loaded from
    // its file.
    void Read(TInOut& stream);
    // The same record: the table's path and settings, and the table itself
    // when it travels with the module.
    void Write(TInOut& stream) const;

    bool InterpolatesX() const
    {
        const int32_t mode = GetInterpolation();
        return mode == 1 || mode == 3;
    }
    bool InterpolatesY() const
    {
        const int32_t mode = GetInterpolation();
        return mode == 2 || mode == 3;
    }

private:
    void ReselectKernel();

    TSModul* mpModule;
    int32_t mBackup = 1;
    int32_t mReserved = 0; // read with the record, never interpreted
    std::atomic<int32_t> mInterpolation{0};
    std::atomic<int32_t> mClip{0};
    int32_t mFallback = 0;
};

} // namespace qv
