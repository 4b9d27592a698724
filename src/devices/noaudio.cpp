#include "devices/noaudio.h"

#include "base/message.h"
#include "base/notified.h"
#include "base/thread.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace qv {
namespace {

constexpr int kNoAudioPortMessageId = 20171;
constexpr double kPortRate = 44100.0;

} // namespace

// Runs one block per block period on a steady clock, catching up after a
// late block rather than drifting.
class TNoAudio::TClockThread : public TThread {
public:
    explicit TClockThread(TNoAudio& driver) : mDriver(driver) {}
    ~TClockThread() override { StopAndWait(kWaitForever); }

protected:
    void Run() override
    {
        using namespace std::chrono;
        const auto period = duration_cast<steady_clock::duration>(duration<double>(kPortFrames / kPortRate));
        auto next = steady_clock::now();
        while (!StopRequested()) {
            mDriver.ProcessBuffer();
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

private:
    TNoAudio& mDriver;
};

TNoAudio::TNoAudio(IAudioHost* host, IRunnerClock& clock) : TAudioInOut(host, kAudioNone, clock)
{
    AllocateBuffers(kPortFrames, 2, 2, 2, 2);
    UpdateLatency();
    ShowMessageId(kNoAudioPortMessageId);
}

TNoAudio::~TNoAudio() { StopClock(); }

void TNoAudio::UpdateLatency() { SetBlockFrames(int(std::lround(kPortFrames * GetEnsemble()->RateFactor().Get()))); }

void TNoAudio::StartClock()
{
    if (!mpClock)
        mpClock = std::make_unique<TClockThread>(*this);
    SetOutputOpen(true);
    mpClock->Start();
}

void TNoAudio::StopClock()
{
    if (mpClock)
        mpClock->StopAndWait(TThread::kWaitForever);
    SetOutputOpen(false);
}

INoAudio* NewNoAudio(IAudioHost* host) { return NewObject<TNoAudio>(host); }

INoAudio* QueryINoAudio(IBase* object) { return Query<INoAudio>(object); }

} // namespace qv
