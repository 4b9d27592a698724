// The low-latency driver's stream: buffers, start and stop, the buffer
// switch and the host's messages.
#include "devices/asio.h"

#include "base/channelbuffer.h"
#include "base/message.h"
#include "base/notice.h"
#include "model/modules/engineside.h"

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

// The server's failures are its own, not the user's doing: said, never asked.
void Tell(const char* text) { ShowNotice(MakeStr(text)); }

} // namespace

// Records: the routed inputs in engine order and a filler for an odd count
// (the highest driver input not taken), then the outputs likewise.
int TASIO::CreateBuffers()
{
    int count = 0;
    const auto appendDirection = [&](bool input) {
        const int* routes = input ? mInputRoute : mOutputRoute;
        const int channels = std::min(input ? mInfo.inputChannels : mInfo.outputChannels, IAsioHost::kMaxChannelInfos);
        const int infoOffset = input ? 0 : mInfo.inputChannels;
        std::vector<bool> taken(size_t(std::max(channels, 0)), false);
        int active = 0;
        for (int e = 0; e < kChannels; ++e) {
            if (routes[e] < 0)
                continue;
            taken[size_t(routes[e])] = true;
            mRecords[size_t(count)] = {input ? 1 : 0, routes[e], {}};
            mInfoIndex[count] = routes[e] + infoOffset;
            (input ? mEngineInput : mEngineOutput)[active++] = e;
            ++count;
        }
        if (active % 2 == 1)
            for (int c = channels - 1; c >= 0; --c)
                if (!taken[size_t(c)]) {
                    mRecords[size_t(count)] = {input ? 1 : 0, c, {}};
                    mInfoIndex[count++] = c + infoOffset;
                    break;
                }
        return active;
    };
    mActiveInputs = appendDirection(true);
    mFirstOutputRecord = count;
    mActiveOutputs = appendDirection(false);
    mLastRecord = count - 1;
    if (count == 0)
        return -101;
    return mpAsioHost->CreateBuffers(mRecords.data(), count, mBufferSize, this, mInfo);
}

int TASIO::SampleTypeOf(int record) const { return mChannelInfos[size_t(mInfoIndex[record])].sampleType; }

void TASIO::ClearOutputBuffers(int half)
{
    for (int r = mFirstOutputRecord; r <= mLastRecord; ++r)
        if (void* buffer = mRecords[size_t(r)].buffers[half])
            std::memset(buffer, 0, size_t(AsioBytesPerSample(SampleTypeOf(r))) * size_t(mBufferSize));
}

void TASIO::ReportOpenFailure()
{
    mReportOpenFailure = false;
    Tell(mLastResult == kAsioInUse            ? "The JACK client is in use by another application."
                 : mLastResult == kAsioNotPresent ? "The JACK server is not present or available."
                                                  : "Couldn't initialize JACK.");
}

// Without a server there is nothing to start: the driver waits for one,
// which the driver choice or the reset has said.
void TASIO::DriverStart()
{
    if (mNoDriverList)
        return;
    if (mReportOpenFailure)
        ReportOpenFailure();
    if (mNotLoaded)
        return;
    if (!mBuffersCreated) {
        mLastResult = CreateBuffers();
        if (mLastResult == 0) {
            Runner().AllocateBuffers(mBufferSize, mActiveInputs, mActiveOutputs, kChannels, kChannels);
            ClearOutputBuffers(1);
            mBuffersCreated = true;
            mReportBufferFailure = false;
            SaveSettings(false);
        } else if (mLastResult != -101) {
            mReportBufferFailure = true;
        }
    }
    if (!mRunning && mBuffersCreated && mPendingClock >= 0) {
        const int clock = mPendingClock;
        mPendingClock = -1;
        // The new rate restarts processing, which may start the device (or
        // have it refused) before this start goes on: it then has nothing to do.
        SetClockIndex(clock);
    }
    if (!mRunning && mBuffersCreated) {
        UpdateLatency();
        ClearOutputBuffers(0);
        ClearOutputBuffers(1);
        mSkip.store(2, std::memory_order_relaxed);
        if (mpAsioHost->Start() == 0) {
            mRunning = true;
            Runner().SetInputOpen(true);
            Runner().SetOutputOpen(true);
        } else {
            mSkip.store(-1, std::memory_order_relaxed);
            if (mReportStartFailure)
                Tell("Couldn't start JACK.");
            mReportStartFailure = false;
            mpAsioHost->DisposeBuffers();
            mBuffersCreated = false;
            StayStopped();
        }
    }
    ReportBufferFailure();
}

void TASIO::DriverStop()
{
    if (mNotLoaded)
        return;
    if (mRunning) {
        mSkip.store(-1, std::memory_order_relaxed);
        mpAsioHost->Stop();
        mRunning = false;
        Runner().SetInputOpen(false);
        Runner().SetOutputOpen(false);
    }
    if (mBuffersCreated) {
        mpAsioHost->DisposeBuffers();
        mBuffersCreated = false;
    }
}

// The host's Stop returns once no buffer switch runs, so no wait is needed.
void TASIO::DriverPause()
{
    if (mNotLoaded || !mRunning)
        return;
    mSkip.store(-1, std::memory_order_relaxed);
    mpAsioHost->Stop();
    mRunning = false;
    Runner().SetInputOpen(false);
    Runner().SetOutputOpen(false);
}

void TASIO::UpdateLatency() { Runner().SetBlockFrames(int(GetEnsemble()->RateFactor().Get() * float(mBufferSize))); }

float TASIO::PeakLevel(float minimum, float maximum) { return std::max(-minimum, maximum); }

void TASIO::ReportBufferFailure()
{
    if (!mReportBufferFailure)
        return;
    mReportBufferFailure = false;
    if (mLastResult == kAsioHardwareMissing)
        Tell("The JACK server is not present or available.");
    else if (mBufferSize != mInfo.preferredSize) {
        if (ShowMessage(TMessage(MakeStr("Couldn't create audio buffer.\n   Try preferred Buffersize?")), kBoxYesNo) ==
            kAnswerYes)
            SetBufferSize(mInfo.preferredSize);
    } else
        ShowMessageOk(TMessage(MakeStr("Couldn't create audio buffer.")));
}

// ---- the host's threads ----

void TASIO::BufferSwitch(int half)
{
    mCurrentHalf = half;
    for (int r = 0; r <= mLastRecord; ++r)
        mSamples[r] = mRecords[size_t(r)].buffers[half];
    ClearOutputBuffers(half);
    int midiCount = 0;
    const TTimedMidi* midi = mpAsioHost->PeriodMidi(midiCount);
    const int skip = mSkip.load(std::memory_order_relaxed);
    if (skip == 0) {
        Runner().SetBlockMidi(midi, midiCount);
        Runner().ProcessBlock();
    } else {
        // The period's MIDI goes through the dispatch as in a block: on the
        // thread that runs the blocks, which leaves the UI's work to the UI.
        const TAudioThreadMark audioThread;
        for (int i = 0; i < midiCount; ++i)
            GetEnsemble()->DispatchMidi(midi[i].message);
        int seen = skip;
        if (skip > 0)
            mSkip.compare_exchange_strong(seen, skip - 1, std::memory_order_relaxed);
    }
    if (mOutputReady)
        mpAsioHost->OutputReady();
}

// The packed channel k is the k-th routed input a module uses.
void TASIO::ReadInputBlock(TChannelBuffer& buffer)
{
    int k = 0;
    for (int j = 0; j < mActiveInputs && k < buffer.Channels(); ++j) {
        if (!Runner().IsChannelUsed(true, mEngineInput[j]))
            continue;
        if (mSamples[j])
            AsioToFloat(SampleTypeOf(j), mSamples[j], buffer.Channel(k), mBufferSize);
        ++k;
    }
}

void TASIO::WriteOutputBlock(TChannelBuffer& buffer)
{
    int k = 0;
    for (int j = 0; j < mActiveOutputs && k < buffer.Channels(); ++j) {
        const int r = mFirstOutputRecord + j;
        if (!Runner().IsChannelUsed(false, mEngineOutput[j]))
            continue;
        if (mSamples[r])
            AsioFromFloat(SampleTypeOf(r), buffer.Channel(k), mSamples[r], mBufferSize);
        ++k;
    }
}

// The UI thread's timer applies a new rate: it changes the engine.
void TASIO::SampleRateChanged(double rate)
{
    if (rate >= 1.0 && rate < 1e7)
        mNewRate.store(int(rate), std::memory_order_relaxed);
}

long TASIO::Message(int selector, int value)
{
    switch (selector) {
    case kAsioSelectorSupported:
        return value == 2 || value == 3 || value == 5 || value == 6 || value == 7 || value == 8 || value == 10;
    case kAsioEngineVersion: return 2;
    case kAsioResetRequest:
        // Stopped here and now; rebuilt on the UI thread.
        mSkip.store(-1, std::memory_order_relaxed);
        mpAsioHost->Stop();
        mResetRequested.store(true, std::memory_order_release);
        return 1;
    case kAsioLatenciesChanged: return 1;
    default: return 0;
    }
}

} // namespace qv
