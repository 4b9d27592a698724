// The audio port (open, close, pause, resume), the engine rate and the buffers.
#include "devices/audioinout.h"

#include "base/channelbuffer.h"
#include "base/notified.h"
#include "base/settings.h"
#include "model/catalogue/catalogue.h"
#include "model/tables/tablecells.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

// ---- the port ----

void TAudioInOut::WriteAudioRunning(bool yes) { RegistryWriteStrId(kSettingAudioRunning, MakeStr(yes ? "Yes" : "No")); }

void TAudioInOut::OpenPort()
{
    mPeriodFrames.store(0, std::memory_order_relaxed);
    // Written before the driver starts, so a run that ends while audio plays leaves a Yes that the
    // next start finds in the settings.
    WriteAudioRunning(true);
    DriverStart();
    mpHost->ShowAudioRunning(true);
    mProcessing.store(1, std::memory_order_release);
    SetModuleCpuMeasuring(mModuleMeasuring.load(std::memory_order_relaxed) != 0);
    // The host may already hold a stop here. The driver is then started and paused at once, and
    // the StartProcessing that releases the last stop continues it with DriverRestart.
    if (mpHost->IsAudioStopped()) {
        DriverPause();
        WriteAudioRunning(false);
        mpHost->ShowAudioRunning(false);
    }
    if (mpListener)
        mpListener->PortOpened();
    mpHost->PortSampleRate().NotifyOthers(nullptr);
    SetTableSwapRunner(!CanInstallHere());
}

void TAudioInOut::ClosePort()
{
    // Only a close that finds the port unmuted saves the measuring flag; closing again while still
    // muted keeps the value saved first.
    if (!mMuted.load(std::memory_order_relaxed)) {
        mMeasuringBeforeMute.store(mModuleMeasuring.load(std::memory_order_relaxed), std::memory_order_relaxed);
        mMuted.store(1, std::memory_order_relaxed);
    }
    // A paused driver runs again for a moment, so that it stops from running.
    if (mpHost->IsAudioStopped() && mKind != kAudioMultiMedia) {
        WriteAudioRunning(true);
        DriverRestart();
        mpHost->ShowAudioRunning(true);
    }
    mProcessing.store(0, std::memory_order_release);
    DriverStop();
    WriteAudioRunning(false);
    mpHost->ShowAudioRunning(false);
    ResetCpuMeasurement();
    SetTableSwapRunner(false);
    if (mpListener)
        mpListener->PortClosed();
}

// Stops add up: the host is told of each call, but only a call that finds it running pauses the
// driver. Each stop needs its own StartProcessing.
void TAudioInOut::StopProcessing()
{
    // Tested before AddAudioStop, since afterwards the host counts as stopped and the driver would
    // be left running.
    if (!mpHost->IsAudioStopped() && IsProcessing()) {
        DriverPause();
        WriteAudioRunning(false);
        mpHost->ShowAudioRunning(false);
    }
    mpHost->AddAudioStop();
    mpHost->ResetOscSchedule();
    RunTransportRequests();   // the UI thread owns the song clock from here
    SetTableSwapRunner(!CanInstallHere());
}

void TAudioInOut::StartProcessing()
{
    // One stop is given back first; while the host still holds another, the driver stays paused.
    mpHost->ReleaseAudioStop();
    if (mpHost->IsAudioStopped() || !IsProcessing())
        return;
    mPeriodFrames.store(0, std::memory_order_relaxed);
    ResetCpuMeasurement();
    WriteAudioRunning(true);
    DriverRestart();
    mpHost->ShowAudioRunning(true);
    SetTableSwapRunner(!CanInstallHere());
}

// ---- rates and buffers ----

float TAudioInOut::EngineSampleRate() { return mpHost->RateFactor().Get() * mpHost->PortSampleRate().Get(); }

// Takes 400 for a rate of zero or less. A tick is a whole number of samples, rounded down: 44100
// Hz at 400 gives 110.25, so 110. Without a host only the rate is stored.
void TAudioInOut::SetControlRate(int rate)
{
    mControlRate = rate <= 0 ? 400 : rate;
    if (mpHost) {
        const float engineRate = EngineSampleRate();
        mSamplesPerTick = int(double(engineRate > 0.0f ? engineRate : 44100.0f) * (1.0 / mControlRate));
    }
}

void TAudioInOut::UpdateSampleRate()
{
    UpdateLatency();
    SetControlRate(mControlRate);
    Request(TTransportRequest::Retime);
    mPeriodFrames.store(0, std::memory_order_relaxed);
    UpdateRateFractions();
    RenewResamplers();
}

// Keeps the rate factor in twelfths, cut to a whole number: 2 gives 24/12 inward and 12/24
// outward, and 1.3 becomes 15/12.
void TAudioInOut::UpdateRateFractions()
{
    const int scaled = int(12.0f * mpHost->RateFactor().Get());
    mInFraction[0] = scaled;
    mInFraction[1] = 12;
    mOutFraction[0] = 12;
    mOutFraction[1] = scaled;
}

void TAudioInOut::RenewResamplers()
{
    mInResampler.Reset();
    mOutResampler.Reset();
}

void TAudioInOut::AllocateBuffers(int frames, int inputChannels, int outputChannels, int inputCapacity,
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
    // The engine side gets three times the port's frames, 1536 for 512, which is enough for a rate
    // factor of 3.
    shape(mpEngineIn, inputChannels, inputCapacity, 3 * frames);
    shape(mpEngineOut, outputChannels, outputCapacity, 3 * frames);
    UpdateRateFractions();
    RenewResamplers();
}

// ---- driver state and descriptors ----

void TAudioInOut::CopyState(TDriverState& out) const
{
    // Rows 0 and 1 take the input flags, rows 2 and 3 the output flags. Each word is loaded on its
    // own, so the copy need not show all flags at one moment.
    for (int a = 0; a < 2; ++a)
        for (int w = 0; w < kStateWords; ++w) {
            out[a][w] = mInputFlags[a][w].load(std::memory_order_relaxed);
            out[2 + a][w] = mOutputFlags[a][w].load(std::memory_order_relaxed);
        }
    std::memcpy(out[4], mSpareState, sizeof mSpareState);
}

const TModuleDescriptor& TAudioInOut::GetAudioInDescriptor() { return AudioInDescriptor(); }
const TModuleDescriptor& TAudioInOut::GetAudioOutDescriptor() { return AudioOutDescriptor(); }

} // namespace qv
