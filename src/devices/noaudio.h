// The driver without an audio device.
//
// TNoAudio is a driver with a runner like any other, so the ensemble keeps
// its lists, rebuilds and settings when no device is chosen or none can be
// set up. It has two input and two output channels and its peak meters read
// 0. It never clocks the engine: no block runs while it is the driver, so
// opening or closing its port changes nothing audible.
// Its buffers are sized for a 44100 Hz port in blocks of kPortFrames frames,
// so that tests and benchmarks can call Runner().ProcessBlock() themselves.
#pragma once

#include "devices/audioinout.h"

namespace qv {

// The driver without audio as an interface of its own (no slots).
class INoAudio : public virtual IAudioInOut {};

class TNoAudio : public TAudioInOut, public virtual INoAudio {
public:
    static constexpr int kPortFrames = 256;

    // UI thread; the driver choice says why there is no audio.
    explicit TNoAudio(IAudioHost* host, IRunnerClock& clock = SystemRunnerClock());

    int GetKind() override { return kAudioNone; }
    int GetOutputChannelCount() override { return 2; }
    int GetInputChannelCount() override { return 2; }
    void ClearBuffers() override {}

protected:
    bool ClocksTheEngine() const override { return false; }
    void DriverStart() override {}
    void DriverStop() override {}
    void DriverPause() override {}
    void DriverRestart() override {}
    void UpdateLatency() override;
    float PeakLevel(float, float) override { return 0.0f; }
    void ClearOutputBlock() override {}
};

// A new driver without audio, or null after the out-of-memory message.
INoAudio* NewNoAudio(IAudioHost* host);
INoAudio* QueryINoAudio(IBase* object);

} // namespace qv
