// Periodic and idle callbacks of the UI thread.
//
// The model asks for work to be done later on the UI thread through this
// interface: a periodic callback (the ensemble's deferred-rebuild check) and
// one-shot idle callbacks (the overload guard's voice reduction). The window
// side serves it with a timer and the application's idle processing; tests
// and headless runs pump a TPumpedScheduler by hand. A callback answers
// non-zero to stay registered and 0 to be removed after the call. Everything
// here runs on the UI thread.
#pragma once

#include <vector>

namespace qv {

using TScheduledFkt = int (*)(void* data);

class IScheduler {
public:
    virtual ~IScheduler() = default;
    // Calls fkt(data) every periodMs milliseconds (served in whole ticks of
    // kTickMs) until it answers 0 or is removed.
    virtual void AddTimer(int periodMs, TScheduledFkt fkt, void* data) = 0;
    virtual void KillTimer(TScheduledFkt fkt, void* data) = 0;
    // Calls fkt(data) when the UI thread is next idle, again while it answers
    // non-zero.
    virtual void AddIdle(TScheduledFkt fkt, void* data) = 0;

    static constexpr int kTickMs = 50;
};

// A scheduler whose time passes only when its owner says so.
class TPumpedScheduler : public IScheduler {
public:
    void AddTimer(int periodMs, TScheduledFkt fkt, void* data) override;
    void KillTimer(TScheduledFkt fkt, void* data) override;
    void AddIdle(TScheduledFkt fkt, void* data) override;

    // One timer tick of kTickMs: runs every timer whose period has elapsed.
    void Tick();
    // Runs every idle callback once, dropping those that answer 0.
    void RunIdle();
    int TimerCount() const { return int(mTimers.size()); }
    int IdleCount() const { return int(mIdles.size()); }

private:
    struct TTimer {
        int periodTicks;
        int ticksLeft;
        TScheduledFkt fkt;
        void* data;
    };
    struct TIdle {
        TScheduledFkt fkt;
        void* data;
    };
    std::vector<TTimer> mTimers;
    std::vector<TIdle> mIdles;
};

} // namespace qv
