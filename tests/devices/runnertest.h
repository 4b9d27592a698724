// Test doubles for the engine runner: an ensemble (IAudioHost) that knows a
// few hand-made modules, a clock whose waits cost no time, and a driver whose
// hooks only record what they were asked.
#pragma once

#include "base/channelbuffer.h"
#include "base/notified.h"
#include "devices/noaudio.h"

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qv::test {

// A module as the host describes it; its TSModul* is the address of this
// record (the runner never looks inside a module).
struct TFakeModule {
    TModuleFacts facts;
    TTickRoutines ticks;
    TMem mem{};

    explicit TFakeModule(TModuleType type, int voices = 1, int inputs = 2, int values = 4)
    {
        mem.Init(Module(), inputs, values, 0, voices);
        mem.AllocateVoiceData();
        facts.category = type.category;
        facts.number = type.number;
        facts.mem = &mem;
    }
    ~TFakeModule() { mem.FreeAll(); }
    TFakeModule(const TFakeModule&) = delete;
    TFakeModule& operator=(const TFakeModule&) = delete;

    TSModul* Module() { return reinterpret_cast<TSModul*>(this); }
    static TFakeModule& Of(TSModul* m) { return *reinterpret_cast<TFakeModule*>(m); }
};

class TFakeHost : public IAudioHost {
public:
    TModuleFacts DescribeModule(TSModul* m, const TEngineEdit*) override { return TFakeModule::Of(m).facts; }
    TTickRoutines TickRoutines(TSModul* m) override { return TFakeModule::Of(m).ticks; }
    TStr ModuleName(TSModul* m) override { return FormatStr("module %d", TFakeModule::Of(m).facts.number); }
    void MarkModuleInactive(TSModul* m) override { inactive.push_back(m); }
    void RebindModule(const TEngineEdit*, TSModul* m, TModuleRebind what) override { rebinds.push_back({m, what}); }

    bool IsAudioStopped() override { return stops > 0; }
    void AddAudioStop() override { ++stops; }
    void ReleaseAudioStop() override { --stops; }
    bool MayStopProcessing(const char*) override { return !blockStuck; }
    TSharedReal& RateFactor() override { return rateFactor; }
    TSharedReal& PortSampleRate() override { return portRate; }
    void OnAudioInModule(TSModul* m) override { audioIn = m; }
    void OnAudioOutModule(TSModul* m) override { audioOut = m; }

    bool TakeRebuildRoot(TSModul*) override { return rootFree; }
    void RunRebuildPasses(TEngineEdit*) override
    {
        ++passes;
        if (onPasses)
            onPasses();
    }
    void ApplyMemoryExchanges(TEngineEdit*, TSModul*) override
    {
        ++exchanges;
        if (onExchanges)
            onExchanges();
    }
    void FinishMemoryExchanges(TEngineEdit*, TSModul*) override
    {
        ++finishes;
        if (onFinish)
            onFinish();
    }
    void DeleteHandledLinks(bool exchangesToo) override { linkSweeps.push_back(exchangesToo); }
    void RemoveUnusedSpreaders() override { ++spreaderSweeps; }
    void DeliverQueuedEvents() override
    {
        ++blockStarts;
        owner.Drain();
    }
    bool PostToOwner(const TPanelPost& post) override { return owner.Post(post); }
    void MakePostedChanges() override { owner.DrainHere(); }
    void DeliverDueOscEvents(double seconds) override { oscSeconds += seconds; }
    void ResetOscSchedule() override { ++oscResets; }
    void RequestVoiceReduction() override { ++voiceReductions; }
    void OweRebuild() override { ++owedRebuilds; }
    void ShowAudioRunning(bool on) override { audioShown = on; }
    void SendRealtime(int status) override { realtime.push_back(status); }
    void UpdateAudioPortModules() override { ++portModuleUpdates; }

    TSharedReal rateFactor{0.5f, 3.0f, TStr()};
    TSharedReal portRate{0.0f, 200000.0f, TStr()};
    int stops = 0;
    bool blockStuck = false;   // a block stuck past the owner's wait: no stop may be made
    int owedRebuilds = 0;
    bool rootFree = true;
    int passes = 0;
    std::atomic<int> exchanges{0};
    std::function<void()> onPasses, onExchanges, onFinish;
    int finishes = 0;
    std::vector<bool> linkSweeps;
    int spreaderSweeps = 0;
    std::atomic<int> blockStarts{0};
    TPanelQueue owner;   // the transport's requests, as the ensemble's owner takes them
    double oscSeconds = 0.0;
    int oscResets = 0;
    std::atomic<int> voiceReductions{0};
    bool audioShown = false;
    std::vector<int> realtime;
    int portModuleUpdates = 0;
    std::vector<TSModul*> inactive;
    std::vector<std::pair<TSModul*, TModuleRebind>> rebinds;
    TSModul* audioIn = nullptr;
    TSModul* audioOut = nullptr;

    TFakeHost()
    {
        rateFactor.Set(1.0f, nullptr);
        portRate.Set(44100.0f, nullptr);
    }
};

// Waits cost nothing; each one may stand for the audio thread's work (its
// next block), and without that work the audio thread counts as stalled: the
// wait times out at once. The counter moves only when told to, or by a
// step on every read.
class TFakeClock : public IRunnerClock {
public:
    bool AwaitAudio(TWakeEvent&, int milliseconds) override
    {
        ++waits;
        if (!onWait) {
            timedOutMs += milliseconds;
            return false;
        }
        onWait();
        return true;
    }
    void ReadCounter(TPerfCounterValue& value) override
    {
        if (onRead)
            onRead();
        const uint64_t t = ticks.fetch_add(ticksPerRead, std::memory_order_relaxed);
        value.low = uint32_t(t);
        value.high = uint32_t(t >> 32);
    }
    int32_t CounterFrequency() override { return frequency; }

    int waits = 0;
    long timedOutMs = 0;
    std::function<void()> onWait;
    std::function<void()> onRead;   // set before the threads that read start
    std::atomic<uint64_t> ticks{0};
    std::atomic<uint64_t> ticksPerRead{0};   // time passes only while the counter is read
    int32_t frequency = 88200;   // two ticks per sample at 44100 Hz
};

// The driver without audio with hooks that only count their calls: blocks are
// run by the test, and the output handed over is kept.
class TTestDriver : public TNoAudio {
public:
    TTestDriver(IAudioHost* host, IRunnerClock& clock, int channels = 2) : TNoAudio(host, clock), mChannels(channels)
    {
        Runner().AllocateBuffers(kPortFrames, channels, channels, channels, channels);
        UpdateSampleRate();
        Runner().SetOutputOpen(true);
    }

    int GetOutputChannelCount() override { return mChannels; }
    int GetInputChannelCount() override { return mChannels; }

    std::vector<std::string> calls;
    int cleared = 0;
    std::vector<std::vector<float>> written;   // per channel, the last block handed over
    std::function<void(TChannelBuffer&)> input;
    std::function<void()> onPause;

protected:
    int mChannels;
    bool ClocksTheEngine() const override { return true; }   // the test runs the blocks
    void DriverStart() override { calls.push_back("start"); }
    void DriverStop() override { calls.push_back("stop"); }
    void DriverPause() override
    {
        calls.push_back("pause");
        if (onPause)
            onPause();
    }
    void DriverRestart() override { calls.push_back("restart"); }
    float PeakLevel(float low, float high) override { return high - low; }
    void ClearOutputBlock() override { ++cleared; }
    void WriteOutputBlock(TChannelBuffer& port) override
    {
        written.assign(size_t(port.Channels()), {});
        for (int c = 0; c < port.Channels(); ++c)
            written[size_t(c)].assign(port.Channel(c), port.Channel(c) + port.Length());
    }
    void ReadInputBlock(TChannelBuffer& port) override
    {
        if (input)
            input(port);
    }
};

} // namespace qv::test
