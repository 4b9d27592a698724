// The shared timer: all periodic work of the user interface runs on one
// 50 ms tick. A client asks for a period in milliseconds and gets
// (period + 49) / 50 ticks (a 40 ms request runs on every tick, 75 ms on
// every second one). Each tick measures the ticks that really elapsed on a
// monotonic clock, so late or lost ticks do not stretch the clients' periods;
// a client is still called at most once per tick, in registration order. A
// callback that answers 0 ends its registration; the tick source runs exactly
// while clients are registered. A tick that arrives while clients are being
// called (a modal loop inside a callback) is swallowed.
//
// TSharedTimer is the logic, driven by an ITickSource and an IClock (Qt's
// timer and the monotonic clock in the program, scripted fakes in tests).
// TIdleCalls is the application's list of idle callbacks. Both run their
// callbacks inside the update lock, so windows redraw once afterwards.
// UI thread only.
#pragma once

#include "base/scheduler.h"
#include "base/shortagemessage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

class IClock {
public:
    virtual ~IClock() = default;
    // Microseconds of a monotonic clock.
    virtual int64_t NowMicroseconds() = 0;
};

// The clock of the program: the performance counter.
class TSteadyClock : public IClock {
public:
    int64_t NowMicroseconds() override;
};

// What delivers the ticks: starts and stops a periodic tick of the given
// period, calling TSharedTimer::OnTick each time.
class ITickSource {
public:
    virtual ~ITickSource() = default;
    // False when no timer is available.
    virtual bool Start(int periodMs) = 0;
    virtual void Stop() = 0;
};

// The windows' update lock: nests; leaving the outermost level redraws once.
// The window side installs it; without one, work simply runs.
class IUpdateLock {
public:
    virtual ~IUpdateLock() = default;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
};

IUpdateLock* GetUiUpdateLock();
void SetUiUpdateLock(IUpdateLock* lock);
// Runs work between BeginUpdate and EndUpdate of the installed lock.
void InsideUpdateLock(const std::function<void()>& work);
// Runs a step the user made (a command, a key, a press or drag, a drop, a
// dialog's or a page's control) inside the update lock as one user edit
// (RunUserEdit): memory running out in it tells the user once and leaves the
// program running. Answers false when memory ran short. A template, so that
// even the step's wrapping allocates inside the guard.
template <typename F> bool RunUserStep(F&& step)
{
    return RunUserEdit([&] { InsideUpdateLock(step); });
}

class TSharedTimer {
public:
    static constexpr int kTickMs = IScheduler::kTickMs;

    TSharedTimer(ITickSource& source, IClock& clock) : mSource(source), mClock(clock) {}
    ~TSharedTimer();
    TSharedTimer(const TSharedTimer&) = delete;
    TSharedTimer& operator=(const TSharedTimer&) = delete;

    // Answers the number of clients after adding. The first client starts the
    // tick source; when it cannot, "No timer available !" is shown once and
    // the client stays registered, uncalled, until the list empties.
    int AddClient(int periodMs, TScheduledFkt fkt, void* data);
    // Whether a client with this pair was registered. Safe from inside any
    // callback, the client's own included.
    bool RemoveClient(TScheduledFkt fkt, void* data);
    void RemoveAll();
    void OnTick();
    int ClientCount() const;
    bool IsRunning() const { return mRunning; }

private:
    struct TClient {
        int reload;
        int64_t countdown;
        TScheduledFkt fkt;
        void* data;
        bool removed;
    };
    void Drop(size_t index);
    void StopWhenEmpty();
    void Compact();

    ITickSource& mSource;
    IClock& mClock;
    std::vector<TClient> mClients;
    int64_t mReference = 0;
    bool mRunning = false;
    bool mCalling = false;
};

// The idle callbacks, in registration order; each pass calls every one once
// and drops those that answer 0.
class TIdleCalls {
public:
    void Add(TScheduledFkt fkt, void* data) { mCalls.push_back({fkt, data, false}); }
    // Safe from inside a pass.
    void Kill(TScheduledFkt fkt, void* data);
    void RunPass();
    bool IsEmpty() const;

private:
    struct TCall {
        TScheduledFkt fkt;
        void* data;
        bool removed;
    };
    std::vector<TCall> mCalls;
    bool mRunning = false;
};

} // namespace qv
