#include "plugin/engine/hostaudio.h"

#include "base/channelbuffer.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace qv::plugin {

THostAudio::THostAudio(IAudioHost* host) : TAudioInOut(host, kAudioNone)
{
    AllocateBuffers(kBlockFrames, 2, 2, 2, 2);
    UpdateLatency();
    // The host's channels are there for as long as the driver is.
    SetInputOpen(true);
    SetOutputOpen(true);
    Subscribe(host->RateFactor(), &THostAudio::FollowRate, TStr(), false);
    Subscribe(host->PortSampleRate(), &THostAudio::FollowRate, TStr(), false);
}

THostAudio::~THostAudio() { Unsubscribe(GetEnsemble()->PortSampleRate()); }

void THostAudio::UpdateLatency()
{
    SetBlockFrames(int(std::lround(kBlockFrames * GetEnsemble()->RateFactor().Get())));
}

void THostAudio::FollowRate(TShared&)
{
    const int running = mRunning.load(std::memory_order_seq_cst);
    Halt();
    UpdateSampleRate();
    mRunning.store(running, std::memory_order_seq_cst);
}

void THostAudio::Halt()
{
    mRunning.store(0, std::memory_order_seq_cst);
    while (mInHostBlock.load(std::memory_order_seq_cst))
        std::this_thread::yield();
    // No block reads the output while the engine is halted.
    std::fill(&mOut[0][0], &mOut[0][0] + 2 * kBlockFrames, 0.0f);
    mPendingCount = 0;
}

void THostAudio::ProcessHostBlock(const TProcessRecord& record)
{
    mInHostBlock.store(1, std::memory_order_seq_cst);
    const bool running = mRunning.load(std::memory_order_seq_cst) != 0;
    const int channels = std::min(2, std::min(record.inputCount, record.outputCount));
    for (int i = 0; i < record.frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            mIn[c][mPosition] = record.inputs[c][i];
            const float out = running ? mOut[c][mPosition] : 0.0f;
            record.outputs[c][i] = record.accumulate ? record.outputs[c][i] + out : out;
        }
        if (++mPosition == kBlockFrames) {
            mPosition = 0;
            if (running)
                RunEngineBlock();
        }
    }
    mInHostBlock.store(0, std::memory_order_seq_cst);
}

void THostAudio::TakeHostMidi(const TMidiBlock& block)
{
    mInHostBlock.store(1, std::memory_order_seq_cst);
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
    SetBlockMidi(mPending, due);
    ProcessBuffer();
    mPendingCount -= due;
    for (int i = 0; i < mPendingCount; ++i)
        mPending[i] = {mPending[i + due].frame - uint32_t(kBlockFrames), mPending[i + due].message};
    const TChannelBuffer& output = PortOutput();
    for (int c = 0; c < 2; ++c)
        std::copy_n(output.Channel(c), kBlockFrames, mOut[c]);
}

void THostAudio::ReadInputBlock(TChannelBuffer& input)
{
    for (int c = 0; c < 2; ++c)
        std::copy_n(mIn[c], kBlockFrames, input.Channel(c));
}

} // namespace qv::plugin
