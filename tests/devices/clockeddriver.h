// A driver that clocks the engine as a sound card would: while its port is
// open and processing runs, a thread of its own runs the block routine once
// per block period (kPortFrames frames at its port rate) on a steady clock,
// catching up after a late block rather than drifting. The low default port
// rate gives periods long enough that a test machine busy with other work
// does not make the UI thread miss one. It counts the periods it ran, the blocks
// that computed the engine and wrote out, those that idled, and the written
// ones whose left channel was silent, and the stops of processing that held
// it. A port that closes mutes before its
// driver stops, so the blocks that run meanwhile are silent on purpose: they
// do not count as idled.
#pragma once

#include "base/channelbuffer.h"
#include "base/thread.h"
#include "devices/ensembleport.h"
#include "devices/noaudio.h"
#include "model/ensemble/ensemble.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace qv::test {

class TClockedDriver : public TNoAudio {
public:
    static constexpr double kPortRate = 4000.0;

    explicit TClockedDriver(IAudioHost* host, IRunnerClock& clock = SystemRunnerClock(), double portRate = kPortRate)
        : TNoAudio(host, clock), mPortRate(portRate)
    {
    }
    ~TClockedDriver() override { StopClock(); }

    std::atomic<int> periods{0};   // every block the clock ran, computed or not
    std::atomic<int> computed{0};
    std::atomic<int> idled{0};
    std::atomic<int> silent{0};
    std::atomic<int> pauses{0};    // the stops of processing that held the clock
    // Clock starts that got no thread: a device's own thread stands in for
    // it, which no shortage of the program's can refuse.
    std::atomic<int> refusedStarts{0};
    // Set before processing starts: blocks follow each other without waiting
    // for the period (the engine's time runs as fast as it computes), and
    // every written block is handed to the hook on the clock's thread.
    bool backToBack = false;
    std::function<void(const TChannelBuffer& port)> onWrite;

    // The port factory of an ensemble on this driver.
    static IAudioPort* NewPort(int kind, TEnsemble& ensemble) { return NewPortAt<int(kPortRate)>(kind, ensemble); }
    // The same at another port rate.
    template <int kRate> static IAudioPort* NewPortAt(int kind, TEnsemble& ensemble)
    {
        return new TEnsemblePort(ensemble, kind, [](int, IAudioHost* host) -> IAudioInOut* {
            auto* driver = new TClockedDriver(host, SystemRunnerClock(), kRate);
            host->PortSampleRate().Set(float(kRate), nullptr);
            driver->Subscribe(host->RateFactor(), &TAudioInOut::CallUpdateSampleRate, TStr(), false);
            return driver;
        });
    }

protected:
    bool ClocksTheEngine() const override { return true; }
    void DriverStart() override { StartClock(); }
    void DriverStop() override { StopClock(); }
    void DriverPause() override
    {
        ++pauses;
        StopClock();
    }
    void DriverRestart() override { StartClock(); }
    void ClearOutputBlock() override
    {
        if (!Runner().IsMuted())
            ++idled;
    }
    // Counted once the hook has seen the block, so a test that waits for a
    // count reads what those blocks wrote.
    void WriteOutputBlock(TChannelBuffer& port) override
    {
        const float* left = port.Channel(0);
        float peak = 0.0f;
        for (int i = 0; i < port.Length(); ++i)
            peak = std::max(peak, std::fabs(left[i]));
        if (peak < 1e-3f)
            ++silent;
        if (onWrite)
            onWrite(port);
        ++computed;
    }

private:
    class TClockThread : public TThread {
    public:
        explicit TClockThread(TClockedDriver& driver) : mDriver(driver) {}
        ~TClockThread() override { StopAndWait(kWaitForever); }

    protected:
        void Run() override
        {
            using namespace std::chrono;
            const auto period = duration_cast<steady_clock::duration>(duration<double>(kPortFrames / mDriver.mPortRate));
            auto next = steady_clock::now();
            while (!StopRequested()) {
                mDriver.Runner().ProcessBlock();
                ++mDriver.periods;
                next += period;
                // Back to back, no yield either: on a machine busy with other
                // work a yield gives the core away for a whole time slice, and a
                // test of thousands of blocks would take minutes.
                if (!mDriver.backToBack)
                    std::this_thread::sleep_until(next);
            }
        }

    private:
        TClockedDriver& mDriver;
    };

    void StartClock()
    {
        if (!mpClock)
            mpClock = std::make_unique<TClockThread>(*this);
        Runner().SetOutputOpen(true);
        if (!mpClock->Start())
            ++refusedStarts;
    }
    // Returns once the clock thread has ended, so no block runs any more.
    void StopClock()
    {
        if (mpClock)
            mpClock->StopAndWait(TThread::kWaitForever);
        Runner().SetOutputOpen(false);
    }

    const double mPortRate;
    std::unique_ptr<TClockThread> mpClock;
};

} // namespace qv::test
