#include "plugin/engine/hostaudio.h"

#include "base/channelbuffer.h"
#include "base/ownerwait.h"
#include "model/ensemble/owner.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>

namespace qv::plugin {

THostAudio::THostAudio(IAudioHost* host) : TAudioInOut(host, kAudioNone)
{
    Runner().AllocateBuffers(kBlockFrames, 2, 2, 2, 2);
    UpdateLatency();
    // The host's channels are there for as long as the driver is.
    Runner().SetInputOpen(true);
    Runner().SetOutputOpen(true);
    Subscribe(host->RateFactor(), &THostAudio::FollowRate, TStr(), false);
    Subscribe(host->PortSampleRate(), &THostAudio::FollowRate, TStr(), false);
}

THostAudio::~THostAudio() { Unsubscribe(GetEnsemble()->PortSampleRate()); }

void THostAudio::UpdateLatency()
{
    Runner().SetBlockFrames(int(std::lround(kBlockFrames * GetEnsemble()->RateFactor().Get())));
}

void THostAudio::FollowRate(TShared&) { FollowRateNow(); }

void THostAudio::SettleOwedRate()
{
    if (mRateOwed)
        FollowRateNow();
}

void THostAudio::FollowRateNow()
{
    const int running = mRunning.load(std::memory_order_seq_cst);
    // Behind a stuck block the runner's lengths and rates stay as the block reads them.
    mRateOwed = !Halt();
    if (!mRateOwed)
        UpdateSampleRate();
    mRunning.store(running, std::memory_order_seq_cst);
}

void THostAudio::Run()
{
    mHaltRanOut = false;
    mRunning.store(1, std::memory_order_seq_cst);
}

bool THostAudio::Halt()
{
    mRunning.store(0, std::memory_order_seq_cst);
    mClearOwed.store(1, std::memory_order_seq_cst);
    mHaltRanOut = !AwaitOwner(TOwner::kStuckBlockWait, [this] { return !mInHostBlock.load(std::memory_order_seq_cst); });
    if (mHaltRanOut)
        return false;
    TakeOwedClear();
    return true;
}

// A block that begins once the halt ended plays silence and reads nothing of the engine: only the
// one the halt's wait ran out on counts.
bool THostAudio::BlockUnderWay()
{
    return Runner().IsInBlock() || (mHaltRanOut && mInHostBlock.load(std::memory_order_seq_cst));
}

double THostAudio::BlockSeconds()
{
    const double hostBlock = mLongestHostBlock.load(std::memory_order_relaxed) /
                             std::max(1.0, double(GetEnsemble()->PortSampleRate().Get()));
    return std::max(hostBlock, TAudioInOut::BlockSeconds());
}

// Whichever thread takes the flag clears: this one once no block runs, or the host's process
// thread at its next block start when a block stuck past the halt's wait; never both.
void THostAudio::TakeOwedClear()
{
    if (mClearOwed.exchange(0, std::memory_order_seq_cst))
        ClearGathered();
}

void THostAudio::ClearGathered()
{
    // No block reads the output while the engine is halted; the next engine block gathers from the
    // host's next frame on, so that what follows a restart does not hang on what came before.
    std::fill(&mOut[0][0], &mOut[0][0] + 2 * kBlockFrames, 0.0f);
    std::fill(&mIn[0][0], &mIn[0][0] + 2 * kBlockFrames, 0.0f);
    mPosition = 0;
    mPendingCount = 0;
    mOutgoingCount = 0;
}

void THostAudio::ProcessHostBlock(const TProcessRecord& record)
{
    mInHostBlock.store(1, std::memory_order_seq_cst);
    TakeOwedClear();
    // While halted the gathered frames are the halt's to clear (above): a block then touches none.
    if (mRunning.load(std::memory_order_seq_cst))
        PlayHostBlock(record);
    else
        PlaySilence(record);
    mPlayed += uint64_t(std::max(0, record.frames));
    if (record.frames > mLongestHostBlock.load(std::memory_order_relaxed))
        mLongestHostBlock.store(record.frames, std::memory_order_relaxed);
    mInHostBlock.store(0, std::memory_order_seq_cst);
}

void THostAudio::PlayHostBlock(const TProcessRecord& record)
{
    for (uint32_t message; mFromOtherThreads.Pop(message);)
        KeepOutgoing(mPlayed, message);
    const int channels = std::min(2, std::min(record.inputCount, record.outputCount));
    for (int i = 0; i < record.frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            mIn[c][mPosition] = record.inputs[c][i];
            const float out = mOut[c][mPosition];
            record.outputs[c][i] = record.accumulate ? record.outputs[c][i] + out : out;
        }
        if (++mPosition == kBlockFrames) {
            mPosition = 0;
            mEngineBlockHeardAt = mPlayed + uint64_t(i) + 1;
            RunEngineBlock();
        }
    }
    HandOver(mPlayed, mPlayed + uint64_t(std::max(0, record.frames)));
}

void THostAudio::PlaySilence(const TProcessRecord& record)
{
    if (record.accumulate)
        return;
    for (int c = 0; c < std::min(2, record.outputCount); ++c)
        std::fill_n(record.outputs[c], std::max(0, record.frames), 0.0f);
}

void THostAudio::SendToHost(uint32_t message)
{
    // Only the thread running an engine block has a frame for it. (No thread-local flag: a
    // library loaded and unloaded with each instance would leave its thread storage behind.)
    if (!::pthread_equal(::pthread_self(), mEngineBlockThread.load(std::memory_order_acquire))) {
        mFromOtherThreads.Push(message);
        return;
    }
    const double factor = GetEnsemble()->RateFactor().Get();
    KeepOutgoing(mEngineBlockHeardAt + uint64_t(double(Runner().GetBlockPosition()) / factor), message);
}

// In frame order; events of one frame keep the order the ensemble sent them in.
void THostAudio::KeepOutgoing(uint64_t frame, uint32_t message)
{
    if (mOutgoingCount == kOutgoingEvents)
        return;
    int at = mOutgoingCount++;
    for (; at > 0 && mOutgoing[at - 1].frame > frame; --at)
        mOutgoing[at] = mOutgoing[at - 1];
    mOutgoing[at] = {frame, message};
}

void THostAudio::HandOver(uint64_t start, uint64_t end)
{
    int due = 0;
    for (; due < mOutgoingCount && mOutgoing[due].frame < end && mHostEvents.count < kHostEventsPerBlock; ++due) {
        TMidiEvent& event = mHostEventRecords[mHostEvents.count];
        const uint32_t message = mOutgoing[due].message;
        event = {kEventMidi, kMidiEventByteSize, int32_t(mOutgoing[due].frame > start ? mOutgoing[due].frame - start : 0),
                 0, 0, 0, {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16), 0}, 0, 0, {}};
        mHostEvents.events[mHostEvents.count++] = reinterpret_cast<TEvent*>(&event);
    }
    mOutgoingCount -= due;
    std::copy(mOutgoing + due, mOutgoing + due + mOutgoingCount, mOutgoing);
}

void THostAudio::TakeHostMidi(const TMidiBlock& block)
{
    mInHostBlock.store(1, std::memory_order_seq_cst);
    TakeOwedClear();
    if (mRunning.load(std::memory_order_seq_cst))
        KeepHostMidi(block);
    mInHostBlock.store(0, std::memory_order_seq_cst);
}

void THostAudio::KeepHostMidi(const TMidiBlock& block)
{
    const int count = std::clamp(block.count, 0, kMidiBlockEvents);
    for (int i = 0; i < count; ++i) {
        const TMidiEvent& event = block.events[i];
        const uint8_t* bytes = event.midiData;
        if (bytes[0] < 0x80 || bytes[0] >= 0xF0)
            continue; // channel messages only
        const uint32_t frame = uint32_t(mPosition + std::max(0, event.frameOffset));
        KeepPending(frame, {uint8_t((bytes[0] >> 4) & 7), uint8_t(bytes[0] & 0x0F), bytes[1], bytes[2]});
    }
}

// In frame order; events of one frame keep the order the host gave them.
void THostAudio::KeepPending(uint32_t frame, const TMidiMessage& message)
{
    if (mPendingCount == kPendingEvents)
        return;
    int at = mPendingCount++;
    for (; at > 0 && mPending[at - 1].frame > frame; --at)
        mPending[at] = mPending[at - 1];
    mPending[at] = {frame, message};
}

void THostAudio::RunEngineBlock()
{
    int due = 0;
    while (due < mPendingCount && mPending[due].frame < uint32_t(kBlockFrames))
        ++due;
    Runner().SetBlockMidi(mPending, due);
    mEngineBlockThread.store(::pthread_self(), std::memory_order_release);
    Runner().ProcessBlock();
    mEngineBlockThread.store(pthread_t{}, std::memory_order_release);
    mEngineBlocksRun.fetch_add(1, std::memory_order_acq_rel);
    mPendingCount -= due;
    for (int i = 0; i < mPendingCount; ++i)
        mPending[i] = {mPending[i + due].frame - uint32_t(kBlockFrames), mPending[i + due].message};
    const TChannelBuffer& output = Runner().PortOutput();
    for (int c = 0; c < 2; ++c)
        std::copy_n(output.Channel(c), kBlockFrames, mOut[c]);
}

void THostAudio::ReadInputBlock(TChannelBuffer& input)
{
    for (int c = 0; c < 2; ++c)
        std::copy_n(mIn[c], kBlockFrames, input.Channel(c));
}

} // namespace qv::plugin
