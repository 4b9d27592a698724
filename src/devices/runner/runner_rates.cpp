// The engine rate, the rate conversions and the buffers, and what the
// driver's port asks of the runner when it opens and closes.
#include "devices/runner/enginerunner.h"

#include "base/channelbuffer.h"
#include "base/notified.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

// ---- rates and buffers ----

float TEngineRunner::EngineSampleRate() { return mpHost->RateFactor().Get() * mpHost->PortSampleRate().Get(); }

// A rate of zero or less becomes 400. The samples per tick are truncated: 44100 Hz at 400 gives
// 110, not 110.25. Without a host only the rate is stored, and FollowRates derives the rest from
// it.
void TEngineRunner::SetControlRate(int rate)
{
    mControlRate = rate <= 0 ? 400 : rate;
    if (mpHost) {
        const float engineRate = EngineSampleRate();
        mSamplesPerTick = int(double(engineRate > 0.0f ? engineRate : 44100.0f) * (1.0 / mControlRate));
    }
}

void TEngineRunner::FollowRates()
{
    SetControlRate(mControlRate);
    Request(TTransportRequest::Retime);
    // Usage scales the cycles by the current engine rate, so cycles counted at the old rate must
    // not stay in the period; AccountBlock clears them once it finds no frames.
    mPeriodFrames.store(0, std::memory_order_relaxed);
    UpdateRateFractions();
    RenewResamplers();
}

void TEngineRunner::UpdateRateFractions()
{
    // Twelfths, cut to a whole number: a factor of 1.5 gives 18/12 for the input and 12/18 for the
    // output.
    const int scaled = int(12.0f * mpHost->RateFactor().Get());
    mInFraction[0] = scaled;
    mInFraction[1] = 12;
    mOutFraction[0] = 12;
    mOutFraction[1] = scaled;
}

void TEngineRunner::RenewResamplers()
{
    mInResampler.Reset();
    mOutResampler.Reset();
}

void TEngineRunner::AllocateBuffers(int frames, int inputChannels, int outputChannels, int inputCapacity,
                                  int outputCapacity)
{
    if (frames <= 0)
        return;
    // A buffer keeps its arrays while its channel slots suffice.
    auto shape = [](std::unique_ptr<TChannelBuffer>& buffer, int channels, int capacity, int length) {
        if (buffer && buffer->Capacity() >= channels)
            buffer->Resize(length, channels);
        else
            buffer = std::make_unique<TChannelBuffer>(channels, std::max(capacity, channels), 44100, length);
    };
    shape(mpPortIn, inputChannels, inputCapacity, frames);
    shape(mpPortOut, outputChannels, outputCapacity, frames);
    shape(mpEngineIn, inputChannels, inputCapacity, 3 * frames);
    shape(mpEngineOut, outputChannels, outputCapacity, 3 * frames);
    UpdateRateFractions();
    RenewResamplers();
}

// ---- driver state and the port's mute ----

void TEngineRunner::CopyState(TDriverState& out) const
{
    for (int a = 0; a < 2; ++a)
        for (int w = 0; w < kStateWords; ++w) {
            // Each word is read on its own, so the copy may mix moments. Rows 0 and 1 are input, 2
            // and 3 output.
            out[a][w] = mInputFlags[a][w].load(std::memory_order_relaxed);
            out[2 + a][w] = mOutputFlags[a][w].load(std::memory_order_relaxed);
        }
    std::memcpy(out[4], mSpareState, sizeof mSpareState);
}

void TEngineRunner::MuteForClose()
{
    // After CheckOverload has muted, measuring is forced on; saving it again would make
    // ResetCpuMeasurement leave it on instead of restoring the earlier setting.
    if (mMuted.load(std::memory_order_relaxed))
        return;
    mMeasuringBeforeMute.store(mModuleMeasuring.load(std::memory_order_relaxed), std::memory_order_relaxed);
    mMuted.store(1, std::memory_order_relaxed);
}

} // namespace qv
