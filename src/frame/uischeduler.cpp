/*
 * Drives the shared timer and the idle list from two QTimers. Each timeout of the tick source
 * looks the shared timer up through its owner, which lets the source be built first and passed to
 * the timer's constructor.
 */
#include "frame/uischeduler.h"

#include <QtCore/QTimer>

namespace qv {

class DUiScheduler::DTickSource : public ITickSource {
public:
    explicit DTickSource(DUiScheduler& owner)
    {
        mQTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mQTimer, &QTimer::timeout, [&owner] { owner.mTimer->OnTick(); });
    }
    bool Start(int periodMs) override
    {
        mQTimer.start(periodMs);
        return mQTimer.isActive();
    }
    void Stop() override { mQTimer.stop(); }

private:
    QTimer mQTimer;
};

DUiScheduler::DUiScheduler() : mIdleTimer(std::make_unique<QTimer>())
{
    mTicks = std::make_unique<DTickSource>(*this);
    mTimer = std::make_unique<TSharedTimer>(*mTicks, mClock);
    mIdleTimer->setInterval(0);
    QObject::connect(mIdleTimer.get(), &QTimer::timeout, [this] { RunIdlePass(); });
}

// Members go in reverse order of declaration: the shared timer's destructor can still call Stop,
// so the tick source has to outlive it.
DUiScheduler::~DUiScheduler() = default;

void DUiScheduler::AddTimer(int periodMs, TScheduledFkt fkt, void* data) { mTimer->AddClient(periodMs, fkt, data); }

void DUiScheduler::KillTimer(TScheduledFkt fkt, void* data) { mTimer->RemoveClient(fkt, data); }

void DUiScheduler::AddIdle(TScheduledFkt fkt, void* data)
{
    mIdle.Add(fkt, data);
    mIdleTimer->start();
}

// The idle timer is left running; its next pass finds the list empty and stops it.
void DUiScheduler::KillIdle(TScheduledFkt fkt, void* data) { mIdle.Kill(fkt, data); }

void DUiScheduler::RunIdlePass()
{
    mIdle.RunPass();
    if (mIdle.IsEmpty())
        mIdleTimer->stop();
}

} // namespace qv
