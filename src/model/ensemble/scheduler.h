// The hand-pumped scheduler of tests and headless runs: its time passes only
// when its owner ticks it. UI thread only.
#pragma once

#include "base/scheduler.h"

#include <vector>

namespace qv {

// A scheduler whose time passes only when its owner says so.
class TPumpedScheduler : public IScheduler {
public:
    void AddTimer(int periodMs, TScheduledFkt fkt, void* data) override;
    void KillTimer(TScheduledFkt fkt, void* data) override;
    void AddIdle(TScheduledFkt fkt, void* data) override;
    void KillIdle(TScheduledFkt fkt, void* data) override;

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
