// One device block: the engine computed sample by sample between the input
// and output conversions.
#include "devices/runner/enginerunner.h"

#include "base/channelbuffer.h"
#include "base/notified.h"
#include "engine/audioloop.h"
#include "model/ensemble/mfplayer.h"
#include "model/modules/engineside.h"
#include "model/tables/tablecells.h"

#include <xmmintrin.h>

#include <algorithm>

namespace qv {
namespace {

// Flush-to-zero and denormals-are-zero, so that decaying state cannot slow
// the kernels down.
void SetDenormalsToZero() { _mm_setcsr(_mm_getcsr() | 0x8040u); }

void ClearFrames(TChannelBuffer& buffer, int channels, int frames)
{
    // The caller keeps the channel count within the buffer; nothing here checks it.
    for (int c = 0; c < channels; ++c)
        buffer.ClearChannel(c, frames, 0);
}

void ScaleChannels(const TChannelBuffer& buffer, int channels, int frames, float level)
{
    // A channel without storage is skipped, so the level reaches only channels that have samples.
    for (int c = 0; c < channels; ++c)
        if (float* x = buffer.Channel(c))
            for (int i = 0; i < frames; ++i)
                x[i] *= level;
}

} // namespace

// BeginBlock and EndBlock bracket all use of the live snapshot. Held, idle and computed blocks
// share the same tail, so queued MIDI is drained in each of them.
void TEngineRunner::ProcessBlock()
{
    mLiveEdits.BeginBlock();
    const TAudioThreadMark audioThread;   // the model's passes refuse to run inside a block
    SetDenormalsToZero();
    // The argument is the block's length in units of mFrequency: 480 frames at 48000 Hz with a
    // frequency of 10,000,000 gives 100,000. The lower bound of 1 avoids dividing by a zero sample
    // rate.
    const bool held = !mLiveEdits.PassHold(double(mBlockFrames) * mFrequency / std::max(1.0f, EngineSampleRate()));
    TPerfCounterValue start;
    mClock.ReadCounter(start);
    // Changes enter only here, before the first sample, and before Live() is read, so one snapshot
    // serves the whole block. A held block leaves them pending.
    if (!held) {
        mLiveEdits.TakePending();
        SwapPendingTableCells();
        mpHost->DeliverQueuedEvents();   // the transport's requests come with the panel's changes
        if (IMFPlayer* player = mpHost->MidiFilePlayer())
            player->ServiceRequests();
    }
    const TSnapshot* live = mLiveEdits.Live();
    const bool idle = held || mMuted.load(std::memory_order_relaxed) || !live || !mpEngineOut;
    if (idle)
        mDevice.ClearOutputBlock();
    else if (mModuleMeasuring.load(std::memory_order_relaxed))
        MeasuringBlock(*live, start);
    else
        ComputeBlock(*live, start);
    // The largest frame number lets through whatever is left: messages beyond the last computed
    // port frame, or the whole list when the block was idle.
    DispatchBlockMidi(UINT32_MAX);
    // The drain has moved the next index up to the count, so the null pointer is not read before
    // SetBlockMidi supplies a new list.
    mpBlockMidi = nullptr;
    if (mPeriodFrames.load(std::memory_order_relaxed) > 100000)
        CheckOverload();
    mFrameIndex.store(0, std::memory_order_relaxed);
    mLiveEdits.EndBlock();
    mLiveEdits.GrantAskedHold();
}

void TEngineRunner::ComputeBlock(const TSnapshot& live, const TPerfCounterValue& start)
{
    const int outs = std::max(2, mDevice.GetOutputChannelCount());
    const int ins = std::max(2, mDevice.GetInputChannelCount());
    const double factor = mpHost->RateFactor().Get();
    const double portRate = mpHost->PortSampleRate().Get();
    const int frames = mBlockFrames;
    // Engine frames become port frames: 960 at a factor of 2 make 480. A fraction is cut off.
    const int portFrames = int(frames / factor);
    mRecordFrom = 0;
    mRecordUntil = -1;
    // This comes before the device input because a feeding deck takes its place: mpPortIn is then
    // neither cleared nor read from the device.
    const bool deckFeeds = ReadPlayDeck(portFrames);
    int inCount = 2, outCount = 2;
    // With two outputs both maps are the identity and the channel flags are not consulted.
    if (outs == 2) {
        mInputMap[0] = mOutputMap[0] = 0;
        mInputMap[1] = mOutputMap[1] = 1;
    } else {
        inCount = BuildChannelMap(mInputMap, mInputFlags, ins, deckFeeds);
        outCount = BuildChannelMap(mOutputMap, mOutputFlags, outs, mDeck.recording.load(std::memory_order_relaxed));
    }
    // Map entries also index the engine buffers' channels, so the counts may not exceed what those
    // buffers hold.
    inCount = std::min(inCount, mpEngineIn->Channels());
    outCount = std::min(outCount, mpEngineOut->Channels());

    const bool inputOpen = mInputOpen.load(std::memory_order_relaxed);
    if (!deckFeeds && mDeck.inputMuted.load(std::memory_order_relaxed))
        ClearFrames(*mpPortIn, std::min(2, mpPortIn->Channels()), portFrames);
    else if (!deckFeeds && inputOpen)
        mDevice.ReadInputBlock(*mpPortIn);
    const bool inputLive = inputOpen || deckFeeds;
    if (inputLive) {
        mInResampler.Process(mpPortIn->Data(), mpEngineIn->Data(), portFrames, std::min(inCount, mpPortIn->Channels()),
                             mInFraction[0], mInFraction[1]);
        MeasurePeaks(mInputPeaks, *mpEngineIn, frames);
    }

    // The length of one control tick in seconds: 240 samples at a factor of 2 and a port rate of
    // 48000 give 240 / 96000 = 0.0025.
    const double tickSeconds = SamplesPerControlTick() / (factor * portRate);
    TMem* in = live.lists.audioIn;
    TMem* out = live.lists.audioOut;
    // The order within a frame matters: MIDI, clock, followers and control come first, then the
    // input values are set, the audio loop runs on them, and its results are collected.
    for (int i = 0; i < frames; ++i) {
        mFrameIndex.store(i, std::memory_order_relaxed);
        // Message times count port frames. At a factor of 2, engine frames 20 and 21 both map to
        // port frame 10, so a message stamped 10 goes out at engine frame 20.
        DispatchBlockMidi(uint32_t(i / factor));
        AdvanceClock(live.lists);
        PlayDueFollowers(i);
        if (DeckSyncArmed())
            DeckSyncAt(i);
        ControlTick(live, tickSeconds);
        if (in)
            ReadAudioIn(in, i, inputLive, mInputMap, inCount);
        RunAudioLoop(live.loop.get());
        if (out)
            WriteAudioOut(out, i, mOutputMap, outCount);
    }
    GuardStates(live.lists);
    if (out)
        OutputStage(out, frames, portFrames, outCount);

    TPerfCounterValue end;
    mClock.ReadCounter(end);
    // With the output closed the engine has still run, with its peaks and recording, but the
    // device block is silenced afterwards and the time is not accounted.
    if (mOutputOpen.load(std::memory_order_relaxed))
        AccountBlock(start, end, frames);
    else
        mDevice.ClearOutputBlock();
}

void TEngineRunner::SetBlockMidi(const TTimedMidi* messages, int count)
{
    // Only the pointer is kept, so the array must stay valid until ProcessBlock has finished with
    // it.
    mpBlockMidi = messages;
    mBlockMidiCount = messages ? count : 0;
    mBlockMidiNext = 0;
}

// Audio thread: the block's messages up to the port frame.
void TEngineRunner::DispatchBlockMidi(uint32_t throughPortFrame)
{
    // The messages must be sorted by frame, since the first one that lies later stops the loop and
    // holds back those behind it.
    while (mBlockMidiNext < mBlockMidiCount && mpBlockMidi[mBlockMidiNext].frame <= throughPortFrame)
        mpHost->DispatchMidi(mpBlockMidi[mBlockMidiNext++].message);
}

// A tick on every K-th frame, counted across blocks (every frame when K < 1).
void TEngineRunner::ControlTick(const TSnapshot& live, double seconds)
{
    if (mControlCountdown > 0) {
        --mControlCountdown;
        return;
    }
    // With K = 4 a tick sets the countdown to 3, three frames pass, and the next tick falls on the
    // fourth. A changed K takes effect once the running countdown ends.
    mControlCountdown = std::max(0, SamplesPerControlTick() - 1);
    // OSC events go first, so the control routines of the same tick run after them.
    mpHost->DeliverDueOscEvents(seconds);
    const auto& control = live.lists.control;
    // Routines and records are parallel arrays: entry k of one belongs to entry k of the other.
    for (int k = 0; k < control.count; ++k)
        control.routines[k](control.records[k]);
}

void TEngineRunner::GuardStates(const TEngineLists& lists)
{
    const auto& guard = lists.guard;
    for (int k = 0; k < guard.count; ++k)
        guard.routines[k](guard.records[k]);
}

void TEngineRunner::ReadAudioIn(TMem* in, int frame, bool open, const int* map, int count)
{
    // Buffer channels are packed while slots are not: k counts the active channels and map[k]
    // names the module's slot.
    for (int k = 0; k < count; ++k) {
        const int slot = map[k];
        if (slot < 0 || slot >= in->mNumValues)
            continue;
        // A closed input writes zeros, so the slot does not keep its last sample.
        in->Value(slot, 0) = open ? mpEngineIn->Channel(k)[frame] : 0.0f;
    }
}

void TEngineRunner::WriteAudioOut(TMem* out, int frame, const int* map, int count)
{
    for (int k = 0; k < count; ++k) {
        const int input = map[k];
        // mppInputs points at the source values, so reading after the audio loop yields this
        // frame's result.
        if (input >= 0 && input < out->mNumInputs)
            mpEngineOut->Channel(k)[frame] = *out->mppInputs[input];
    }
}

void TEngineRunner::OutputStage(TMem* out, int frames, int portFrames, int channels)
{
    // The level is read once per block, so a change takes effect at a block boundary. A module
    // without values plays at unity.
    const float level = out->mNumValues > 0 ? out->Value(0, 0) : 1.0f;
    ScaleChannels(*mpEngineOut, channels, frames, level);
    mOutResampler.Process(mpEngineOut->Data(), mpPortOut->Data(), frames, std::min(channels, mpPortOut->Channels()),
                          mOutFraction[0], mOutFraction[1]);
    // A recording played back reaches the device as it is, unclipped.
    const bool playback = ReadPlayback(portFrames);
    // Peaks are taken before clipping, so levels beyond full scale stay visible. The record deck
    // comes after it and gets the same signal as the device.
    MeasurePeaks(mOutputPeaks, *mpPortOut, portFrames);
    if (!playback)
        ClipBuffersToFullScale(*mpPortOut, portFrames);
    WriteRecordDeck(portFrames);
    mDevice.WriteOutputBlock(*mpPortOut);
}

int TEngineRunner::BuildChannelMap(int* map, const TChannelFlags& flags, int channels, bool firstTwo)
{
    channels = std::min(channels, 16);
    int count = 0;
    // A channel needs both of its flags set, except the first two when they are forced. With
    // channels 0, 2 and 3 of four active, the map becomes 0, 2, 3, -1 and the count is 3.
    for (int c = 0; c < channels; ++c)
        if ((firstTwo && c < 2) || (flags[0][c].load(std::memory_order_relaxed) && flags[1][c].load(std::memory_order_relaxed)))
            map[count++] = c;
    std::fill(map + count, map + channels, -1);
    return count;
}

void TEngineRunner::SetChannelFlag(std::atomic<int32_t>* flags, int channel, int value)
{
    // Channels are numbered from 1 here, and numbers out of range are ignored.
    if (channel >= 1 && channel <= kStateWords)
        flags[channel - 1].store(value, std::memory_order_relaxed);
}

// Channel 0 feeds the first (minimum, maximum) pair, channel 1 the second.
void TEngineRunner::MeasurePeaks(std::atomic<float>* pairs, const TChannelBuffer& buffer, int frames)
{
    for (int c = 0; c < std::min(2, buffer.Channels()); ++c) {
        const float* x = buffer.Channel(c);
        if (!x)
            continue;
        // Starting from the stored pair lets the extremes grow over several blocks until TakePeak
        // collects them.
        float low = pairs[2 * c].load(std::memory_order_relaxed);
        float high = pairs[2 * c + 1].load(std::memory_order_relaxed);
        for (int i = 0; i < frames; ++i) {
            low = std::min(low, x[i]);
            high = std::max(high, x[i]);
        }
        pairs[2 * c].store(low, std::memory_order_relaxed);
        pairs[2 * c + 1].store(high, std::memory_order_relaxed);
    }
}

float TEngineRunner::TakePeak(std::atomic<float>* pairs, int side, bool scaled)
{
    // Reading resets the pair to zero, so each call covers the time since the last one. Unscaled,
    // a low of -0.8 and a high of 0.5 give 0.8.
    const float low = pairs[2 * side].exchange(0.0f, std::memory_order_relaxed);
    const float high = pairs[2 * side + 1].exchange(0.0f, std::memory_order_relaxed);
    return scaled ? mDevice.PeakLevel(low, high) : std::max(-low, high);
}

} // namespace qv
