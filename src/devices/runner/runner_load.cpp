// Processor load: time spent in blocks against the real time they stand for,
// per block or per module, and the overload guard.
#include "devices/runner/enginerunner.h"

#include "base/notified.h"
#include "engine/audioloop.h"

#include <algorithm>

namespace qv {

double TEngineRunner::Usage(uint32_t cycles, uint32_t frames)
{
    return double(cycles) * EngineSampleRate() * 100.0 / (double(uint32_t(mFrequency)) * double(frames));
}

// A block's interval joins the period; an interval shorter than the
// calibration counts as none instead of wrapping round to a huge count.
void TEngineRunner::AccountBlock(const TPerfCounterValue& start, const TPerfCounterValue& end, int frames)
{
    if (mPeriodFrames.load(std::memory_order_relaxed) == 0)
        mPeriodCycles.store(0, std::memory_order_relaxed);
    mPeriodFrames.fetch_add(uint32_t(frames), std::memory_order_relaxed);
    const int32_t ticks = PerfDiff(start, end) - mCalibration;
    mPeriodCycles.fetch_add(uint32_t(std::max(0, ticks)), std::memory_order_relaxed);
}

// Each module on its own over the whole block; the result is no valid audio,
// so the device gets silence.
void TEngineRunner::MeasuringBlock(const TSnapshot& live, const TPerfCounterValue& start)
{
    const TMainList& main = live.lists.main;
    for (int i = 0; i < main.count; ++i) {
        TPerfCounterValue moduleStart, moduleEnd;
        mClock.ReadCounter(moduleStart);
        if (TAudioFkt calc = main.calcKernels[i])
            for (int f = 0; f < mBlockFrames; ++f) {
                mFrameIndex.store(f, std::memory_order_relaxed);
                calc(main.records[i]);
            }
        mClock.ReadCounter(moduleEnd);
        const int32_t ticks = PerfDiff(moduleStart, moduleEnd) - mCalibration;
        mCycleTable[i].fetch_add(uint32_t(std::max(0, ticks)), std::memory_order_relaxed);
    }
    GuardStates(live.lists);
    TPerfCounterValue end;
    mClock.ReadCounter(end);
    mDevice.ClearOutputBlock();
    if (mOutputOpen.load(std::memory_order_relaxed))
        AccountBlock(start, end, mBlockFrames);
}

void TEngineRunner::CheckOverload()
{
    const uint32_t frames = mPeriodFrames.load(std::memory_order_relaxed);
    if (!frames || Usage(mPeriodCycles.load(std::memory_order_relaxed), frames) <= GetMaxCpuUsage())
        return;
    mMeasuringBeforeMute.store(mModuleMeasuring.load(std::memory_order_relaxed), std::memory_order_relaxed);
    mPeriodFrames.store(0, std::memory_order_relaxed);
    mMuted.store(1, std::memory_order_relaxed);
    mModuleMeasuring.store(1, std::memory_order_relaxed);
    mpHost->RequestVoiceReduction();
}

void TEngineRunner::CollectCpuLoad()
{
    if (mPeriodFrames.load(std::memory_order_relaxed) > 15000)
        CheckOverload();
    mPeriodFrames.store(0, std::memory_order_relaxed);
    for (int i = 0; i < TMainList::kCap; ++i)
        mCycleTable[i].store(0, std::memory_order_relaxed);
}

bool TEngineRunner::IsOverloaded()
{
    const uint32_t frames = mPeriodFrames.load(std::memory_order_relaxed);
    return frames && Usage(mPeriodCycles.load(std::memory_order_relaxed), frames) > GetMaxCpuUsage();
}

float TEngineRunner::GetCpuUsage()
{
    const uint32_t frames = mPeriodFrames.load(std::memory_order_relaxed);
    return frames ? float(Usage(mPeriodCycles.load(std::memory_order_relaxed), frames)) : 0.0f;
}

float TEngineRunner::GetModuleCpuUsage(int index)
{
    const uint32_t frames = mPeriodFrames.load(std::memory_order_relaxed);
    if (!mModuleMeasuring.load(std::memory_order_relaxed) || !frames || index < 0 || index >= TMainList::kCap)
        return 0.0f;
    return float(Usage(mCycleTable[index].load(std::memory_order_relaxed), frames));
}

bool TEngineRunner::IsModuleCpuMeasuring()
{
    return mModuleMeasuring.load(std::memory_order_relaxed) && !mMuted.load(std::memory_order_relaxed);
}

// The table is allocated once with the runner, so switching measuring on and
// off never frees memory the audio thread may be counting into.
void TEngineRunner::SetModuleCpuMeasuring(bool on)
{
    if (!on)
        mModuleMeasuring.store(0, std::memory_order_relaxed);
    CollectCpuLoad();
    if (on)
        mModuleMeasuring.store(1, std::memory_order_relaxed);
}

void TEngineRunner::ResetCpuMeasurement()
{
    mPeriodFrames.store(0, std::memory_order_relaxed);
    if (!mMuted.load(std::memory_order_relaxed))
        return;
    mModuleMeasuring.store(mMeasuringBeforeMute.load(std::memory_order_relaxed), std::memory_order_relaxed);
    mMuted.store(0, std::memory_order_relaxed);
}

} // namespace qv
