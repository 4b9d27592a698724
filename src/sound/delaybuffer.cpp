#include "sound/delaybuffer.h"

#include "base/message.h"
#include "base/simd.h"
#include "model/modules/smodul.h"
#include "model/tables/tablecells.h"
#include "sound/audiofilemap.h"

#include <algorithm>

namespace qv {

namespace {

// Above one voice the count is padded to the vector width while vector
// kernels run, and never exceeds the 64 lines a buffer has.
int RoundedChannels(int channels)
{
    if (channels > 1 && SimdActive())
        channels = (channels + SimdWidth() - 1) / SimdWidth() * SimdWidth();
    return std::clamp(channels, 1, kMaxDelayLines);
}

class TDelayBuffer : public TBase, public virtual IDelayBuffer {
public:
    TDelayBuffer(TSModul* owner, int channels, int lengthMs);
    ~TDelayBuffer() override
    {
        // The lines go only once no kernel reads them any more. The module
        // that owns the buffer goes with its voice data, once a rebuild that no
        // longer names it is installed (TEnsemble::DeleteModuleLater): no block
        // reaches it then, so a swap that a block stuck past its wait did not
        // take leaves nothing a block can read.
        TDelayLines* lines = Current();
        (void)InstallAtBlockBoundary<const TDelayLines>(mLive, &Spare(), mMadeAside);
        FreeLines(*lines);
    }
    TDelayBuffer(const TDelayBuffer&) = delete;
    TDelayBuffer& operator=(const TDelayBuffer&) = delete;

    int GetChannelCount() const override { return mChannelCount; }
    void SetChannelCount(int channels) override;
    int GetLengthMs() const override { return mLengthMs; }
    void SetLengthMs(int ms) override
    {
        mLengthMs = ms;
        Reallocate();
    }
    IAudioBuf* GetChannel(int i) const override
    {
        return i >= 0 && i < kMaxDelayLines ? Current()->lines[size_t(i)] : nullptr;
    }
    void Reallocate() override;
    const TDelayLines* Lines() const override { return mLive.load(std::memory_order_acquire); }

private:
    TDelayLines* Current() const { return const_cast<TDelayLines*>(mLive.load(std::memory_order_acquire)); }
    TDelayLines& Spare() { return Current() == &mSets[0] ? mSets[1] : mSets[0]; }
    // Swaps the set in at a block boundary and lets the owner's voices take it.
    void Publish(TDelayLines& set);
    static void FreeLines(TDelayLines& set);

    TSModul* mOwner;
    int mChannelCount;
    int mLengthMs;
    TDelayLines mSets[2];
    std::atomic<const TDelayLines*> mLive{&mSets[0]};
    // The read aside the buffer was made in: no block reads it while that lasts.
    const uint32_t mMadeAside = ReadAsideNow();
};

TDelayBuffer::TDelayBuffer(TSModul* owner, int channels, int lengthMs)
    : mOwner(owner), mChannelCount(RoundedChannels(channels)), mLengthMs(lengthMs)
{
    Reallocate();
}

void TDelayBuffer::SetChannelCount(int channels)
{
    const int rounded = RoundedChannels(channels);
    if (rounded == mChannelCount)
        return;
    mChannelCount = rounded;
    Reallocate();
}

void TDelayBuffer::FreeLines(TDelayLines& set)
{
    for (IAudioBuf*& line : set.lines)
        IBase::Delete(std::exchange(line, nullptr));
    set.frames.fill(nullptr);
    set.count = 0;
    set.length = 0;
}

void TDelayBuffer::Publish(TDelayLines& set)
{
    if (!InstallAtBlockBoundary<const TDelayLines>(mLive, &set, mMadeAside))
        RaiseError(kMsgFatalError);
    if (mOwner && mOwner->mpDelayBuffer.Get() == this)
        mOwner->RebindDelayVoices();
}

void TDelayBuffer::Reallocate()
{
    const int rate = int(EngineRateOf(mOwner));
    const int length = std::max(0, int(mLengthMs * double(rate) * 0.001));
    TDelayLines& fresh = Spare();
    try {
        for (int i = 0; i < mChannelCount; ++i) {
            fresh.lines[size_t(i)] = NewAudioBuf(1, 0, 32, 1, rate, length, kDelayMarginFrames);
            if (!fresh.lines[size_t(i)])
                RaiseError(kMsgMemoryLow);
            fresh.frames[size_t(i)] = reinterpret_cast<float*>(fresh.lines[size_t(i)]->GetSampleAddress(0, 0));
        }
    } catch (...) {
        // Nothing is kept: the kernels find no lines and length 0.
        FreeLines(fresh);
        mLengthMs = 0;
        Publish(fresh);
        FreeLines(Spare());
        RethrowError();
    }
    fresh.count = mChannelCount;
    fresh.length = length;
    Publish(fresh);
    FreeLines(Spare());
}

} // namespace

IDelayBuffer* NewDelayBuffer(TSModul* owner, int channels, int lengthMs)
{
    return NewObject<TDelayBuffer>(owner, channels, lengthMs);
}

} // namespace qv
