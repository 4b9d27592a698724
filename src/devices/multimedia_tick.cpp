// The sound-card driver's clock ticks and its sample conversion. Everything
// here runs on the audio thread (the tick timer's), and touches only memory
// allocated when the port opened.
#include "devices/multimedia.h"

#include "base/channelbuffer.h"
#include "base/notified.h"
#include "devices/dsring.h"

#include <algorithm>
#include <cstdlib>

namespace qv {
namespace {

constexpr float kFromSample = 1.0f / 32768.0f;
// Levels read full at 0.98.
constexpr float kPeakScale = 1.0204082f;

const int16_t kSilence[TMultiMedia::kLongFrames * kPcmChannels] = {};

// Truncated toward zero like any conversion; a sample that is not a number
// plays as silence.
int16_t ToSample(float x) { return x == x ? int16_t(std::clamp(x * 32768.0f, -32768.0f, 32767.0f)) : 0; }

} // namespace

// Tops the device's queue up by one block: silent blocks first while a longer
// delay asks for them, then one engine block.
void TMultiMedia::Tick()
{
    if (!mpOutput)
        return;
    for (;;) {
        if (!mRunning.load())
            return;
        const int skip = mSkip.load();
        if (SkipTick(skip))
            return;
        const int queuedFrames = QueuedFrames();
        const int queue = QueueLength(queuedFrames);
        const int delay = DelayTarget();
        if (queuedFrames + kLongFrames > mpOutput->Capacity() || (skip == 0 && !QueueTakesBlock(queue, delay)))
            return;
        Measure(mOutMeasure, queue);
        ChooseBlock(queue > delay);
        CaptureInput();
        WriteBlock(skip < 0);
        if (skip == 0)
            return;
        mSkip.fetch_add(1);
    }
}

// The queue in blocks: for a wave entry the blocks not yet played (one
// counts until its last frame has played) with the one about to be written;
// for a ring entry the distance from the play position to the ring's write
// position.
int TMultiMedia::QueueLength(int queuedFrames)
{
    if (OutputIsRing())
        return mpRing->PlayDistance(mpRing->CursorBehind(queuedFrames)) / kLongFrames;
    return (queuedFrames + kLongFrames - 1) / kLongFrames + 1;
}

// A wave queue takes blocks up to the margin above the delay; a ring queue
// only within the margin around it.
bool TMultiMedia::QueueTakesBlock(int queue, int delay)
{
    if (OutputIsRing())
        return std::abs(queue - delay) <= kQueueMargin;
    return queue - 1 <= delay + kQueueMargin;
}

// A ring block that crosses the ring's end is computed part by part.
void TMultiMedia::WriteBlock(bool silent)
{
    if (!OutputIsRing()) {
        FillPart(mBlock, mCurrentFrames, silent);
        SendFrames(mBlock, mCurrentFrames);
        return;
    }
    const TDsRing::TParts parts = mpRing->Lock(mCurrentFrames);
    FillPart(parts.first, parts.firstFrames, silent);
    if (parts.second)
        FillPart(parts.second, parts.secondFrames, silent);
    SendLocked();
}

// A positive skip count takes this tick.
bool TMultiMedia::SkipTick(int skip)
{
    if (skip <= 0)
        return false;
    mSkip.fetch_sub(1);
    return true;
}

// The play-ahead delay in blocks, as far as the device holds it.
int TMultiMedia::DelayTarget() const { return std::min(mOutDelay.load(), mpOutput->Capacity() / kLongFrames - 1); }

void TMultiMedia::Measure(TMeasure& measure, int value)
{
    measure.sum.fetch_add(value, std::memory_order_relaxed);
    measure.count.fetch_add(1, std::memory_order_relaxed);
}

void TMultiMedia::ChooseBlock(bool shortBlock) { mCurrentFrames = shortBlock ? kShortFrames : kLongFrames; }

// Frames the device still has to play; after the device ran dry the delay is
// primed again.
int TMultiMedia::QueuedFrames()
{
    int queued = mpOutput->Queued();
    if (queued == kPcmXrun || mOutputLost) {
        mOutputLost = false;
        PrimeOutput();
        queued = mpOutput->Queued();
    }
    return std::max(queued, 0);
}

// The play-ahead delay of silence.
void TMultiMedia::PrimeOutput()
{
    const int blocks = DelayTarget();
    for (int b = 0; b < blocks; ++b) {
        if (!OutputIsRing()) {
            SendFrames(kSilence, kLongFrames);
            continue;
        }
        const TDsRing::TParts parts = mpRing->Lock(kLongFrames);
        std::fill_n(parts.first, parts.firstFrames * kPcmChannels, int16_t(0));
        std::fill_n(parts.second, parts.secondFrames * kPcmChannels, int16_t(0));
        SendLocked();
    }
}

void TMultiMedia::SendFrames(const int16_t* frames, int count)
{
    if (mpOutput->Write(frames, count) == kPcmXrun)
        mOutputLost = true;
}

void TMultiMedia::SendLocked()
{
    const TDsRing::TParts& parts = mpRing->Locked();
    SendFrames(parts.first, parts.firstFrames);
    if (parts.second)
        SendFrames(parts.second, parts.secondFrames);
}

// One part of the device block: one engine block of the part's length, or
// silence. The engine writes a frame less when its rate does not divide the
// part, and nothing without an Audio Out module: the rest repeats its last
// frame, or stays silent.
void TMultiMedia::FillPart(int16_t* part, int frames, bool silent)
{
    mPartFrames = frames;
    Runner().SetBlockFrames(int(GetEnsemble()->RateFactor().Get() * float(frames)));
    mpWrite = part;
    mWritten = 0;
    if (silent)
        ClearOutputBlock();
    else
        Runner().ProcessBlock();
    const int16_t left = mWritten > 0 ? part[2 * mWritten - 2] : 0;
    const int16_t right = mWritten > 0 ? part[2 * mWritten - 1] : 0;
    for (int i = mWritten; i < frames; ++i) {
        part[2 * i] = left;
        part[2 * i + 1] = right;
    }
}

// Takes what the input device has recorded, as far as the queue has room.
void TMultiMedia::CaptureInput()
{
    if (!mpInput)
        return;
    for (;;) {
        const uint32_t at = mInWrite % kInputFrames;
        const int room = int(std::min(kInputFrames - uint32_t(InputQueued()), kInputFrames - at));
        const int got = room > 0 ? mpInput->Read(mInput.get() + size_t(at) * kPcmChannels, room) : 0;
        if (got <= 0)
            break;
        mInWrite += uint32_t(got);
        if (got < room)
            break;
    }
    Measure(mInMeasure, InputQueued() / kLongFrames);
}

// ---- sample conversion ----

// Device frames of the engine block just computed.
int TMultiMedia::PortFrames(const TChannelBuffer& port)
{
    const int frames = int(float(Runner().BlockFrames()) / GetEnsemble()->RateFactor().Get());
    return std::clamp(frames, 0, std::min(mPartFrames, port.Length()));
}

void TMultiMedia::ReadInputBlock(TChannelBuffer& port)
{
    float* left = port.Channel(0);
    float* right = port.Channel(1);
    const int frames = PortFrames(port);
    for (int i = 0; i < frames; ++i) {
        const bool recorded = mInRead != mInWrite;
        const int16_t* frame = mInput.get() + size_t(mInRead % kInputFrames) * kPcmChannels;
        left[i] = recorded ? float(frame[0]) * kFromSample : 0.0f;
        right[i] = recorded ? float(frame[1]) * kFromSample : 0.0f;
        mInRead += recorded ? 1 : 0;
    }
}

void TMultiMedia::WriteOutputBlock(TChannelBuffer& port)
{
    const float* left = port.Channel(0);
    const float* right = port.Channel(1);
    const int frames = PortFrames(port);
    for (int i = 0; i < frames; ++i) {
        mpWrite[2 * i] = ToSample(left[i]);
        mpWrite[2 * i + 1] = ToSample(right[i]);
    }
    mWritten = frames;
}

void TMultiMedia::ClearOutputBlock()
{
    std::fill_n(mpWrite, mPartFrames * kPcmChannels, int16_t(0));
    mWritten = mPartFrames;
}

float TMultiMedia::PeakLevel(float minimum, float maximum) { return std::max(-minimum, maximum) * kPeakScale; }

} // namespace qv
