/*
 * Decides which MIDI messages pass and queues received system-exclusive messages from a writer
 * thread to a reader thread. The settings are separate atomic words, so PassesFilter can test them
 * while the UI thread changes them. StoreByte builds one message at a time behind the published
 * ones, and Read sees it only once mWritten counts its slot.
 */
#include "devices/midiinout.h"

#include "base/message.h"
#include "base/settings.h"

#include <algorithm>

namespace qv {
namespace {

constexpr int kAllChannels = 0xFFFF;
constexpr uint8_t kSysExStart = 0xF0, kSysExEnd = 0xF7;
constexpr int kOutputBits = 16;

// The filter bit of a kind (kinds below 2 have none: -1).
int FilterBit(int kind) { return kind >= kMidiPolyAftertouch && kind <= kMidiSystem ? kind - 2 : -1; }

// System messages that pass whatever the filter says: song position, start,
// continue and stop.
bool IsTransportMessage(int nibble) { return nibble == 2 || nibble == 10 || nibble == 11 || nibble == 12; }
constexpr int kClockNibble = 8;

bool IsDataByte(int value) { return value >= 0 && value < 128; }

} // namespace

// ---------------------------------------------------------------- SysEx queue

int TMidiSysExQueue::FreeBytes() const
{
    // The acquire pairs with the release in Read, so the reader has finished copying before the
    // writer reuses its bytes. Bytes of a still open message count as used.
    return kRingBytes - int(mWriteCount - mFreedTo.load(std::memory_order_acquire));
}

void TMidiSysExQueue::StoreByte(uint8_t byte)
{
    if (byte == kSysExStart) {
        // A second start before the end begins the message again.
        mWriteCount = mMessageStart;
        mInside = true;
        // Slots are tested once, at the start byte: with 200 unread messages this one is dropped
        // even if a slot frees midway. A slot free now stays free until the end byte, since only
        // the writer fills them.
        mDropping = mWritten.load(std::memory_order_relaxed) - mRead.load(std::memory_order_acquire) >= kSlots;
    } else if (!mInside) {
        return;
    }
    if (mDropping) {
        if (byte == kSysExEnd)
            mInside = mDropping = false;
        return;
    }
    if (FreeBytes() < 1) {
        mDropping = true;
        // Taking the count back releases the partial message's bytes at once; what follows is
        // swallowed up to its 0xF7 or a new 0xF0.
        mWriteCount = mMessageStart;
        return;
    }
    mRing[mWriteCount % kRingBytes] = byte;
    ++mWriteCount;
    if (byte != kSysExEnd)
        return;
    const uint32_t slot = mWritten.load(std::memory_order_relaxed);
    mStart[slot % kSlots] = mMessageStart;
    // The end byte sits in the ring but not in the length: F0 7E F7 stored from count 0 gives
    // length 2, and the next message starts at 3.
    mLength[slot % kSlots] = mWriteCount - 1 - mMessageStart;
    mMessageStart = mWriteCount;
    mInside = false;
    // Published last: the release makes the bytes, start and length visible to a reader that sees
    // the new count.
    mWritten.store(slot + 1, std::memory_order_release);
}

void TMidiSysExQueue::Store(const uint8_t* bytes, int length)
{
    if (!bytes || length <= 0 || length > kMaxBlock)
        return;
    for (int i = 0; i < length; ++i)
        StoreByte(bytes[i]);
}

void TMidiSysExQueue::Flush()
{
    // With no message open, StoreByte ignores this byte.
    StoreByte(kSysExEnd);
}

int TMidiSysExQueue::Peek() const
{
    const uint32_t read = mRead.load(std::memory_order_relaxed);
    if (read == mWritten.load(std::memory_order_acquire))
        return 0;
    return int(mLength[read % kSlots]);
}

int TMidiSysExQueue::Read(uint8_t* destination, int capacity)
{
    const uint32_t read = mRead.load(std::memory_order_relaxed);
    const uint32_t written = mWritten.load(std::memory_order_acquire);
    if (read == written)
        return 0;
    const uint32_t start = mStart[read % kSlots];
    const uint32_t length = mLength[read % kSlots];
    // A null destination or a capacity of 0 or less copies nothing, yet the message is still
    // removed.
    const int n = destination ? std::min(int(length), std::max(capacity, 0)) : 0;
    for (int i = 0; i < n; ++i)
        destination[i] = mRing[(start + uint32_t(i)) % kRingBytes];
    // The extra 1 frees the 0xF7 too. mRead is raised only after the slot has been read, because
    // the writer may then refill it.
    mFreedTo.store(start + length + 1, std::memory_order_release);
    mRead.store(read + 1, std::memory_order_release);
    return int(written - read - 1);
}

// ---------------------------------------------------------------- settings

TMidiInOut::TMidiInOut(TEnsemble* ensemble) : mpEnsemble(ensemble)
{
    mThru.store(RegistryReadInt(TStr(kSettingMidiThrough), 0) != 0 ? 1 : 0);
    SetInputChannelMask(RegistryReadInt(TStr(kSettingMidiInputChannels), kAllChannels));
    SetFilterWord(RegistryReadInt(TStr(kSettingMidiFilter), 0));
}

TMidiInOut::~TMidiInOut()
{
    RegistryWriteInt(TStr(kSettingMidiThrough), GetThru() ? 1 : 0);
    RegistryWriteInt(TStr(kSettingMidiFilter), GetFilterWord());
    RegistryWriteInt(TStr(kSettingMidiInputChannels), GetInputChannelMask());
}

int TMidiInOut::GetInputFilter(int kind) const
{
    const int bit = FilterBit(kind);
    return bit < 0 ? 0 : (GetFilterWord() >> bit) & 1;
}

int TMidiInOut::GetOutputFilter(int kind) const
{
    const int bit = FilterBit(kind);
    return bit < 0 ? 0 : (GetFilterWord() >> (kOutputBits + bit)) & 1;
}

void TMidiInOut::SetInputFilter(int kind, bool on)
{
    const int bit = std::max(FilterBit(kind), 0);
    on ? mFilter.fetch_or(1 << bit) : mFilter.fetch_and(~(1 << bit));
}

void TMidiInOut::SetOutputFilter(int kind, bool on)
{
    const int bit = kOutputBits + std::max(FilterBit(kind), 0);
    on ? mFilter.fetch_or(1 << bit) : mFilter.fetch_and(~(1 << bit));
}

bool TMidiInOut::IsInputChannelEnabled(int channel) const
{
    return channel >= 1 && channel <= 16 && ((GetInputChannelMask() >> (channel - 1)) & 1);
}

void TMidiInOut::SetInputChannelEnabled(int channel, bool on)
{
    if (channel < 1 || channel > 16)
        return;
    const int bit = 1 << (channel - 1);
    on ? mChannelMask.fetch_or(bit) : mChannelMask.fetch_and(~bit);
}

int TMidiInOut::SetThru(bool on)
{
    mThru.store(on ? 1 : 0, std::memory_order_relaxed);
    return on ? 1 : 0;
}

bool TMidiInOut::PassesFilter(int kind, int channel, int data1, int data2)
{
    // Channels are 0 to 15 here but 1 to 16 in the mask test. The mask also holds for system
    // messages: a start, 0xFA, needs channel 11 enabled.
    if (channel < 0 || channel > 15 || !IsInputChannelEnabled(channel + 1) || kind < 0 || kind > kMidiSystem)
        return false;
    const bool blocked = GetInputFilter(kind) != 0;
    switch (kind) {
    case kMidiPolyAftertouch:
    case kMidiControlChange: return !blocked && IsDataByte(data1) && IsDataByte(data2);
    case kMidiProgramChange:
    case kMidiChannelPressure: return !blocked && IsDataByte(data1);
    case kMidiPitchBend: return !blocked;
    // Other system messages, such as active sensing (0xFE), are refused even when the filter is
    // open.
    case kMidiSystem: return IsTransportMessage(channel) || (!blocked && channel == kClockNibble);
    default: return IsDataByte(data1) && IsDataByte(data2);
    }
}

bool TMidiInOut::BlocksOutput(uint32_t message) const
{
    // The & 7 discards the data bytes above the status: 0x4007B2 shifts to 0x4007B, whose low
    // three bits give kind 3.
    return GetOutputFilter(int(message >> 4) & 7) != 0;
}

IMidiInOut* NewNoMidi(TEnsemble* ensemble)
{
    return NewObject<TNoMidi>(ensemble);
}

} // namespace qv
