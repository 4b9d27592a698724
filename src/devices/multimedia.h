// The sound-card driver: the engine's output on one playback device and its
// input from one capture device of the PCM system (pcm.h), always 44100 Hz,
// 16-bit stereo.
//
// The driver paces the engine itself. Its clock ticks every 5 ms, and each
// tick hands the device one block of 216 or 224 frames: the shorter one while
// more blocks are queued than the play-ahead delay asks for, the longer one
// otherwise, so that the queue holds the delay on average and the device gets
// 44100 frames a second without a rate converter between clock and device.
// The queue is read from the device itself. A tick that finds more than 20
// blocks above the delay queued does nothing; a longer delay set while
// running inserts silent blocks at the next tick, a shorter one skips ticks.
//
// Output entries come in two kinds over the same devices. "ALSA: " entries
// write each block as it is. "ALSA ring: " entries write through a ring of
// 96000 frames (TDsRing): the queue is the distance from the device's play
// position to the ring's write position, a tick does nothing unless that lies
// within 20 blocks of the delay, and a block that crosses the ring's end is
// computed in two engine blocks, one per part.
//
// Input goes through a queue primed with the record-ahead delay of silence,
// so the engine reads the input that far behind. Device failures are
// reported and the selection falls back to the previous ports, then to none;
// the port itself always opens.
#pragma once

#include "devices/audioinout.h"
#include "devices/pcm.h"
#include "devices/ticktimer.h"

#include <atomic>
#include <vector>

namespace qv {

class TDsRing;

// The driver's settings, as the settings dialog edits them. UI thread.
class IMultiMedia : public virtual IBase {
public:
    // Delays in milliseconds, from 5 to 400 in steps of 5 (others are clamped
    // and rounded down). A new record-ahead restarts processing.
    virtual void SetInDelay(int ms) = 0;
    virtual int GetInDelay() = 0;
    // The mean delay measured since the last call, in milliseconds.
    virtual int MeasuredInDelay() = 0;
    virtual void SetOutDelay(int ms) = 0;
    virtual int GetOutDelay() = 0;
    virtual int MeasuredOutDelay() = 0;
    // Port tables; entry 0 is "None".
    virtual int InPortCount() = 0;
    virtual int InPort() = 0;
    virtual TStr InPortName(int index) = 0;
    // False when the port did not stay selected (it could not be opened).
    virtual bool SelectInPort(int index) = 0;
    virtual int OutPortCount() = 0;
    virtual int OutPort() = 0;
    virtual TStr OutPortName(int index) = 0;
    virtual bool SelectOutPort(int index) = 0;
};

class TMultiMedia : public TAudioInOut, public virtual IMultiMedia, private ITickTarget {
public:
    static constexpr int kShortFrames = 216;
    static constexpr int kLongFrames = 224;
    static constexpr int kTickMs = 5;
    static constexpr int kMinDelayMs = 5;
    static constexpr int kMaxDelayMs = 400;
    static constexpr int kDefaultDelayMs = 400;
    // Blocks above the delay that a tick still tops up.
    static constexpr int kQueueMargin = 20;
    static constexpr int kMaxPorts = 64;
    // Recorded frames held for the engine: the longest record-ahead and a
    // device buffer behind it.
    static constexpr uint32_t kInputFrames = 65536;

    // Lists the ports and restores the settings. UI thread.
    TMultiMedia(IAudioHost* host, IPcmSystem& system, std::unique_ptr<ITickTimer> timer,
                IRunnerClock& clock = SystemRunnerClock());
    // Stores the selection and the delays.
    ~TMultiMedia() override;

    int GetKind() override { return kAudioMultiMedia; }
    int GetOutputChannelCount() override { return mSelectedOut ? kPcmChannels : 0; }
    int GetInputChannelCount() override { return mSelectedIn ? kPcmChannels : 0; }
    // Every block is written in full or cleared before it reaches the device,
    // so no stale block is left to clear.
    void ClearBuffers() override {}

    void SetInDelay(int ms) override;
    int GetInDelay() override { return mInDelay.load(std::memory_order_relaxed) * kTickMs; }
    int MeasuredInDelay() override { return TakeMeasure(mInMeasure); }
    void SetOutDelay(int ms) override;
    int GetOutDelay() override { return mOutDelay.load(std::memory_order_relaxed) * kTickMs; }
    int MeasuredOutDelay() override { return TakeMeasure(mOutMeasure); }
    int InPortCount() override { return int(mIn.size()); }
    int InPort() override { return mSelectedIn; }
    TStr InPortName(int index) override { return PortName(mIn, index); }
    bool SelectInPort(int index) override { return SelectPort(TPcmDirection::Capture, index); }
    int OutPortCount() override { return int(mOut.size()); }
    int OutPort() override { return mSelectedOut; }
    TStr OutPortName(int index) override { return PortName(mOut, index); }
    bool SelectOutPort(int index) override { return SelectPort(TPcmDirection::Playback, index); }

protected:
    void DriverStart() override;
    void DriverStop() override;
    void DriverPause() override;
    void DriverRestart() override;
    // Its pause closes the devices as its stop does.
    bool RestartsToStop() const override { return false; }
    void UpdateLatency() override;
    // max(-minimum, maximum) on a scale where 0.98 reads full.
    float PeakLevel(float minimum, float maximum) override;
    // The block's conversions. Audio thread.
    void ClearOutputBlock() override;
    void WriteOutputBlock(TChannelBuffer& port) override;
    void ReadInputBlock(TChannelBuffer& port) override;

    // One clock tick. Audio thread.
    void Tick() override;

private:
    struct TPort {
        TStr name;           // as shown and stored
        std::string device;  // the PCM system's name; empty for "None"
        bool ring = false;   // an "ALSA ring: " entry
    };
    // Sums and counts of the tick measurements, taken by the UI thread.
    struct TMeasure {
        std::atomic<int> sum{0};
        std::atomic<int> count{0};
    };

    static TStr PortName(const std::vector<TPort>& ports, int index);
    static int MatchPort(const std::vector<TPort>& ports, const TStr& stored);
    void ListPorts();
    void RestoreSettings();
    static int DelayBlocks(int ms);
    static int TakeMeasure(TMeasure& measure);
    bool SelectPort(TPcmDirection direction, int index);

    // Opening and closing (UI thread).
    void OpenDevices();
    const char* TryOpen(TPcmDirection first);
    static const char* BusyText(TPcmDirection direction);
    bool Open(TPcmDirection direction);
    void Close(TPcmDirection direction);
    void ReportOpenFailure(const char* message);
    void StartBlocks();
    void StopBlocks();
    void CloseDevices();
    bool OutputIsRing() const { return mOut[size_t(mSelectedOut)].ring; }

    // The ticks. Audio thread.
    int QueueLength(int queuedFrames);
    bool QueueTakesBlock(int queue, int delay);
    void WriteBlock(bool silent);
    bool SkipTick(int skip);
    void Measure(TMeasure& measure, int value);
    void ChooseBlock(bool shortBlock);
    int DelayTarget() const;
    int QueuedFrames();
    void PrimeOutput();
    void SendFrames(const int16_t* frames, int count);
    void SendLocked();
    void FillPart(int16_t* part, int frames, bool silent);
    void CaptureInput();
    int PortFrames(const TChannelBuffer& port);
    int InputQueued() const { return int(mInWrite - mInRead); }

    IPcmSystem& mSystem;
    std::unique_ptr<ITickTimer> mpTimer;
    std::vector<TPort> mIn, mOut;
    int mSelectedIn = 0, mSelectedOut = 0;
    int mPreviousIn = 0, mPreviousOut = 0;
    TPcmStreamPtr mpInput, mpOutput;

    // Delays in ticks, and the ticks still to skip (positive) or silent
    // blocks still to insert (negative). Set by the UI thread while ticking.
    std::atomic<int> mInDelay{kDefaultDelayMs / kTickMs};
    std::atomic<int> mOutDelay{kDefaultDelayMs / kTickMs};
    std::atomic<int> mSkip{0};
    std::atomic<bool> mRunning{false};
    TMeasure mInMeasure, mOutMeasure;

    // The block being filled: device frames, engine frames, and where the
    // engine's output goes.
    int mCurrentFrames = kLongFrames;
    int mPartFrames = kLongFrames;
    int16_t mBlock[kLongFrames * kPcmChannels] = {};
    int16_t* mpWrite = mBlock;
    int mWritten = 0;
    bool mOutputLost = false;   // a write found the device run dry
    std::unique_ptr<TDsRing> mpRing;

    // Recorded frames not yet read by the engine (a ring of kInputFrames;
    // the counters only grow, wrapping together).
    std::unique_ptr<int16_t[]> mInput;
    uint32_t mInRead = 0, mInWrite = 0;
};

// The driver over the current PCM system, or null after the out-of-memory
// message. UI thread.
IMultiMedia* NewMultiMedia(IAudioHost* host);
IMultiMedia* QueryIMultiMedia(IBase* object);
// Some playback device of the current PCM system takes the format.
bool MultiMediaOutputAvailable();

} // namespace qv
