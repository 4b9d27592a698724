// The settings every MIDI device object shares, and the system-exclusive
// receive queue.
//
// The ensemble holds one MIDI device object and asks it, before a message
// reaches the instruments, whether the message passes: the input channel
// mask (bit n = MIDI channel n + 1) and the filter word (bit kind - 2 blocks
// an input kind, bit 16 + kind - 2 the same kind on output; notes cannot be
// filtered) decide. The kind is (status >> 4) & 7; system messages are kind 7
// with the status's low nibble as their channel, so the clock (0xF8) is
// tested against channel 9. Thru, the mask and the filter word are read from
// the settings when the object is made and written back when it goes.
//
// The SysEx queue keeps complete messages (0xF0 up to, not counting, 0xF7)
// in a byte ring with a table of message slots. One thread writes and one
// reads, without a lock: the writer publishes a finished message by its slot
// count, the reader frees its bytes by its own count. A message that does not
// fit in the free bytes or slots is dropped whole, never written over unread
// data.
#pragma once

#include "base/object.h"
#include "model/ensemble/midiinout.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace qv {

// Device kinds.
enum TMidiDeviceKind : int { kMidiDeviceNone = 0, kMidiDeviceSystem = 5 };

class TMidiSysExQueue {
public:
    static constexpr int kRingBytes = 200000;
    static constexpr int kSlots = 200;
    static constexpr int kMaxBlock = 100000;

    // Writer thread: received bytes; a block longer than kMaxBlock is ignored.
    void Store(const uint8_t* bytes, int length);
    // Writer thread: closes an open message.
    void Flush();
    // Reader thread: the next complete message's length (without its 0xF7),
    // 0 when none.
    int Peek() const;
    // Reader thread: copies the next message (at most capacity bytes; the
    // rest of a longer one is lost) and removes it; answers the messages
    // left, 0 when there was none.
    int Read(uint8_t* destination, int capacity);

private:
    void StoreByte(uint8_t byte);
    int FreeBytes() const;

    std::array<uint8_t, kRingBytes> mRing{};
    std::array<uint32_t, kSlots> mStart{};   // byte counts, ring index = count % kRingBytes
    std::array<uint32_t, kSlots> mLength{};
    // Writer: bytes written and the open message.
    uint32_t mWriteCount = 0;
    uint32_t mMessageStart = 0;
    bool mInside = false;
    bool mDropping = false;
    std::atomic<uint32_t> mWritten{0};   // messages published
    std::atomic<uint32_t> mRead{0};      // messages consumed
    std::atomic<uint32_t> mFreedTo{0};   // byte count up to which the reader is done
};

// The base of the MIDI device objects: filters, channel mask, thru and the
// SysEx queue. PassesFilter runs on every thread that delivers MIDI; the
// setters run on the UI thread.
class TMidiInOut : public TBase, public virtual IMidiInOut {
public:
    explicit TMidiInOut(TEnsemble* ensemble);
    ~TMidiInOut() override;

    virtual int GetKind() = 0;
    int GetInputFilter(int kind) const;
    int GetOutputFilter(int kind) const;
    void SetInputFilter(int kind, bool on);
    void SetOutputFilter(int kind, bool on);
    // Channels 1 to 16.
    bool IsInputChannelEnabled(int channel) const;
    void SetInputChannelEnabled(int channel, bool on);
    int GetInputChannelMask() const { return mChannelMask.load(std::memory_order_relaxed); }
    void SetInputChannelMask(int mask) { mChannelMask.store(mask & 0xFFFF, std::memory_order_relaxed); }
    int GetFilterWord() const { return mFilter.load(std::memory_order_relaxed); }
    void SetFilterWord(int word) { mFilter.store(word, std::memory_order_relaxed); }
    bool PassesFilter(int kind, int channel, int data1, int data2) override;
    // Whether a packed outgoing message (status in the low byte) is blocked.
    bool BlocksOutput(uint32_t message) const;
    int SetThru(bool on);
    bool GetThru() const { return mThru.load(std::memory_order_relaxed) != 0; }

    void StoreSysEx(const uint8_t* bytes, int length) { mSysEx.Store(bytes, length); }
    void FlushSysEx() { mSysEx.Flush(); }

protected:
    TEnsemble* Ensemble() const { return mpEnsemble; }
    TMidiSysExQueue& ReceivedSysEx() { return mSysEx; }

private:
    std::atomic<int> mThru{0};
    std::atomic<int> mChannelMask{0xFFFF};
    TEnsemble* mpEnsemble;
    std::atomic<int> mFilter{0};
    TMidiSysExQueue mSysEx;
};

// The device object that opens nothing and sends nothing; its settings work
// as any device's.
class TNoMidi : public TMidiInOut {
public:
    explicit TNoMidi(TEnsemble* ensemble) : TMidiInOut(ensemble) {}
    int GetKind() override { return kMidiDeviceNone; }
    void Start() override {}
    void Stop() override {}
    void SendShort(int, uint32_t) override {}
};

// Follows the allocation idiom.
IMidiInOut* NewNoMidi(TEnsemble* ensemble);
// The MIDI driver of the machine's MIDI ports, else TNoMidi: the device
// layer's MIDI factory for the model.
IMidiInOut* CreateSystemMidiInOut(TEnsemble& ensemble);

} // namespace qv
