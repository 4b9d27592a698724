// The program's scheduler on Qt: the shared timer ticks on one 50 ms QTimer
// and idle passes run from a zero-interval QTimer that is active only while
// idle callbacks are registered (Qt runs it whenever the event queue has
// been served). Installed as the application's scheduler, it serves the
// views' timers and idle calls and the ensemble's deferred work alike.
// UI thread only.
#pragma once

#include "frame/timer.h"

#include <memory>

class QTimer;

namespace qv {

class DUiScheduler : public IScheduler {
public:
    DUiScheduler();
    ~DUiScheduler() override;

    void AddTimer(int periodMs, TScheduledFkt fkt, void* data) override;
    void KillTimer(TScheduledFkt fkt, void* data) override;
    void AddIdle(TScheduledFkt fkt, void* data) override;
    void KillIdle(TScheduledFkt fkt, void* data) override;

    TSharedTimer& Timer() { return *mTimer; }

private:
    class DTickSource;
    void RunIdlePass();

    TSteadyClock mClock;
    std::unique_ptr<DTickSource> mTicks;
    std::unique_ptr<TSharedTimer> mTimer;
    TIdleCalls mIdle;
    std::unique_ptr<QTimer> mIdleTimer;
};

} // namespace qv
