/*
 * Converts positions along a table axis between cells and display units, keeps the timing values
 * of the axis in step, and stores a module's table settings together with its table. The timing
 * setters recompute the value that depends on them, and GetUnitSize is the one factor behind
 * conversions in both directions. A changed interpolation, clip or fallback setting goes through
 * ReselectKernel to the ensemble. Each Read must take its fields in the order of the matching
 * Write, since the stored form carries no field names.
 */
#include "model/modules/units.h"

#include "base/filename.h"
#include "base/message.h"
#include "base/stream.h"
#include "model/modules/modulehost.h"
#include "model/modules/smodul.h"
#include "model/modules/table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace qv {

namespace {

// A whole number of cells or ticks as an int, saturating instead of
// overflowing for positions far outside any table.
int ToIntSaturated(double v)
{
    // Only NaN differs from itself. clamp would pass it through, and converting it to int is
    // undefined.
    if (!(v == v))
        return 0;
    return int(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

float BoundedRate(float rate)
{
    if (std::isnan(rate))
        return TParamUnitsParams::kMinSamplesPerSec;
    return std::clamp(rate, TParamUnitsParams::kMinSamplesPerSec, TParamUnitsParams::kMaxSamplesPerSec);
}

} // namespace

// The negated comparisons also refuse NaN. Values outside the enum are accepted and behave like a
// unit of one cell.
bool TParamUnitsParams::SetUnit(int32_t unit)
{
    if (unit == kMilliseconds && !(mSamplesPerSec > 0.0f))
        return false;
    if (unit == kTempoTicks && !(mSamplesPerTick > 0.0f))
        return false;
    mUnit = unit;
    return true;
}

void TParamUnitsParams::SetSamplesPerSec(float value)
{
    mSamplesPerSec = BoundedRate(value);
    // Ticks keep their tempo, so their length follows the rate: at tempo 120 with 24 ticks per
    // beat, going from 48000 to 44100 moves it from 1000 to 918.75 samples.
    if (mUnit == kTempoTicks)
        SetTempo(mTempo);
}

// Here the tempo gives way: at rate 48000 with 24 ticks per beat, 500 samples per tick make tempo
// 240.
void TParamUnitsParams::SetSamplesPerTick(float value)
{
    mSamplesPerTick = std::max(value, 0.001f);
    if (mTicksPerBeat > 0)
        mTempo = mSamplesPerSec * 60.0f / (float(mTicksPerBeat) * mSamplesPerTick);
}

void TParamUnitsParams::SetTempo(float value)
{
    mTempo = std::max(value, 0.001f);
    // Read stores the ticks per beat unchecked, so a zero can be present and must not become a
    // divisor.
    if (mTicksPerBeat > 0)
        mSamplesPerTick = 60.0f / mTempo * mSamplesPerSec / float(mTicksPerBeat);
}

// The tempo stays and the tick length adapts: going from 24 to 48 ticks halves 1000 samples to
// 500.
void TParamUnitsParams::SetTicksPerBeat(int32_t value)
{
    mTicksPerBeat = value > 0 ? value : 1;
    if (mTempo > 0.0f)
        mSamplesPerTick = 60.0f / mTempo * mSamplesPerSec / float(mTicksPerBeat);
}

float TParamUnitsParams::GetNumberOfBeats() const
{
    if (!(mRange > 0.0f) || !(mSamplesPerSec > 0.0f))
        return 0.0f;
    // Cells over rate give seconds, and the factor is 1/60: 96000 cells at 48000 and tempo 120 are
    // 2 seconds, or 4 beats.
    return mRange / mSamplesPerSec * mTempo * 0.016666668f;
}

// The inverse of GetNumberOfBeats: it fits the tempo to the range and leaves the rate alone.
void TParamUnitsParams::SetNumberOfBeats(float beats)
{
    if (beats < 0.00001f)
        return;
    SetTempo(60.0f * beats * mSamplesPerSec / mRange);
}

float TParamUnitsParams::GetUnitSize(bool excludeLast) const
{
    float cells = excludeLast ? mRange - 1.0f : mRange;
    switch (mUnit) {
    case kUnitRange:
        // A single cell with its last one excluded would give size 0, and FromUnits divides by
        // this. With 101 cells and excludeLast the size is 100, so cell 50 shows as 0.5.
        return mRange > 1.0f ? cells : 1.0f;
    case kMilliseconds:
        return mSamplesPerSec * 0.001f;
    case kTempoTicks:
        return mSamplesPerTick;
    case kPercent:
        return mRange > 1.0f ? cells * 0.01f : 1.0f;
    default:
        return 1.0f;
    }
}

float TParamUnitsParams::GetRangeInUnits(bool excludeLast) const
{
    // Dividing would give 1.01 for 101 cells with the last excluded, though the whole range is 1
    // by definition.
    return mUnit == kUnitRange ? 1.0f : FromUnits(mRange, excludeLast);
}

TStr TParamUnitsParams::FormatValue(float value, bool excludeLast) const
{
    switch (mUnit) {
    case kIndex:
        return FormatStr("%d", ToIntSaturated(std::trunc(value)));
    case kUnitRange:
        return FormatStr("%.5g", double(FromUnits(value, excludeLast)));
    case kMilliseconds:
        return FormatStr("%.7g ms", double(FromUnits(value, excludeLast)));
    case kPercent:
        return FormatStr("%.4g %%", double(FromUnits(value, excludeLast)));
    case kTempoTicks:
        break;
    default:
        return FormatStr("%.8g", double(FromUnits(value, excludeLast)));
    }
    // A stored tick length of 0 makes this quotient infinite or NaN, which ToIntSaturated turns
    // into a valid int.
    int ticks = ToIntSaturated(std::floor(double(value) / mSamplesPerTick));
    if (mTicksPerBeat < 1)
        return FormatStr("%d", ticks);
    int beat = ticks / mTicksPerBeat;
    int tick = ticks % mTicksPerBeat;
    // Bars and beats count from 1, ticks from 0. With 1000 samples per tick, 24 ticks and 4 beats,
    // position 100500 is tick 100, which is beat 4 and tick 4, shown as 2:1:4.
    if (mBeatsPerBar > 0)
        return FormatStr("%d:%d:%d", beat / mBeatsPerBar + 1, beat % mBeatsPerBar + 1, tick);
    return FormatStr("%d:%d", beat + 1, tick);
}

void TParamUnitsParams::Read(TInOut& stream)
{
    stream.ReadInt32(&mUnit).ReadInt32(&mSamplesPerSec).ReadInt32(&mTempo).ReadInt32(&mSamplesPerTick);
    stream.ReadInt32(&mTicksPerBeat).ReadInt32(&mBeatsPerBar).ReadInt32(&mExtraWord);
    stream.ReadInt32(&mExtra1).ReadInt32(&mExtra2);
    mSamplesPerSec = BoundedRate(mSamplesPerSec);
}

void TParamUnitsParams::Write(TInOut& stream) const
{
    stream.WriteInt32(mUnit).WriteInt32(std::bit_cast<int32_t>(mSamplesPerSec));
    stream.WriteInt32(std::bit_cast<int32_t>(mTempo)).WriteInt32(std::bit_cast<int32_t>(mSamplesPerTick));
    stream.WriteInt32(mTicksPerBeat).WriteInt32(mBeatsPerBar).WriteInt32(mExtraWord);
    stream.WriteInt32(std::bit_cast<int32_t>(mExtra1)).WriteInt32(std::bit_cast<int32_t>(mExtra2));
}

// The module pointer is not copied; the setters have this object's own module pick its kernel
// again where a value differs.
void TArrayModParams::CopyFrom(const TArrayModParams& other)
{
    mBackup = other.mBackup;
    mReserved = other.mReserved;
    SetInterpolation(other.GetInterpolation());
    SetClip(other.GetClip());
}

void TArrayModParams::SetInterpolation(int32_t mode)
{
    // exchange hands back the old value, so setting the same mode again costs no new kernel
    // selection.
    if (mInterpolation.exchange(mode, std::memory_order_relaxed) != mode)
        ReselectKernel();
}

void TArrayModParams::SetClip(int32_t on)
{
    if (mClip.exchange(on, std::memory_order_relaxed) != on)
        ReselectKernel();
}

void TArrayModParams::SetFallback(int32_t on)
{
    if (mFallback == on)
        return;
    mFallback = on;
    ReselectKernel();
}

// Does nothing while the module is not part of an ensemble.
void TArrayModParams::ReselectKernel()
{
    if (mpModule && mpModule->mpEnsemble)
        mpModule->mpEnsemble->UpdateModule(mpModule);
}

bool TArrayModParams::UseFallbackRoutine() const
{
    if (mFallback)
        return true;
    // The pointer is loaded once, so the null test and the readiness test see the same table even
    // if it is swapped in between.
    TRealArray* table = mpModule ? mpModule->mpTable.load() : nullptr;
    return !table || table->IsNotReady();
}

namespace {

// A table embedded in the module record fills a new table. When a table of
// its path is live, the new one stands in for it until the file is committed,
// so that a file refused later leaves the live table's content as it was.
void ReadEmbeddedTable(TInOut& s, const TStr& path, TSModul* module)
{
    // Looked up before the new table carries the path, so the answer cannot be the new table
    // itself.
    const bool live = FindTableByPath(path) != nullptr;
    TRealArray* table = NewObject<TRealArray>();
    if (!table)
        s.FailRead(); // its cells cannot be passed over without a table
    table->SetFileName(path);
    table->SetStandIn(live);
    table->AttachTo(module);
    table->AddUser(module); // from here the module's release deletes a table the read refuses
    // While this is set UseFallbackRoutine answers true, which keeps the engine off cells still
    // being read. Both ways out clear it.
    table->SetNotReady(true);
    try {
        table->Read(s);
    } catch (...) {
        table->SetNotReady(false);
        throw;
    }
    table->SetNotReady(false);
}

} // namespace

void TArrayModParams::Read(TInOut& s)
{
    TStr path;
    s.ReadString(path);
    int32_t interpolation = 0;
    int32_t clip = 0;
    s.ReadInt32(&mBackup).ReadInt32(&mReserved).ReadInt32(&interpolation).ReadInt32(&clip);
    // Going through the setters rather than reading into the fields lets a changed setting pick
    // the kernel again.
    SetInterpolation(interpolation);
    SetClip(clip);
    if (mBackup) {
        int32_t present = 0;
        s.ReadInt32(&present);
        if (present) {
            // An embedded table must be read even when one of its path is live, because its bytes
            // lie in the record ahead of whatever follows.
            ReadEmbeddedTable(s, path, mpModule);
        } else if (TRealArray* live = FindTableByPath(path)) {
            live->AttachTo(mpModule);
            live->AddUser(mpModule);
        }
    } else if (!path.IsEmpty()) {
        if (TRealArray* live = FindTableByPath(path)) {
            live->AttachTo(mpModule);
            live->AddUser(mpModule);
            return;
        }
        EPtr<IFileName> name(NewFileName());
        if (!name)
            return;
        name->SetPath(path);
        TRealArray::LoadTableFile(*name, mpModule); // it says "Cannot open $1 !" itself
    }
}

void TArrayModParams::Write(TInOut& s) const
{
    TRealArray* table = mpModule ? mpModule->mpTable.load() : nullptr;
    // A module without a table stores an empty path, which Read takes as nothing to load when the
    // backup flag is off.
    s.WriteString(table ? table->GetFileName() : TStr());
    s.WriteInt32(mBackup).WriteInt32(mReserved).WriteInt32(GetInterpolation()).WriteInt32(GetClip());
    if (!mBackup)
        return;
    // This word exists only with the backup flag set, and Read expects it under the same
    // condition.
    s.WriteInt32(table ? 1 : 0);
    if (table)
        table->WriteTableFile(s);
}

} // namespace qv
