// Threads with a cooperative stop request. A worker (audio driver, MIDI
// driver, sample import, UDP sockets) derives from TThread and puts its loop in
// Run, which polls StopRequested and returns when it is set; the owner asks it
// to stop and waits for it with a timeout. The stop request is an atomic flag
// with release/acquire order, so the body sees the request and the owner sees
// everything the body did before it ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qv {

class TThread {
public:
    // Results of Wait.
    static constexpr int kWaitEnded = 0;     // the thread ended within the time
    static constexpr int kWaitTimedOut = 258; // still running when the time was up
    static constexpr int kNotRunning = -1;   // there was no running thread to wait for
    // Timeout of Wait and StopAndWait that never gives up.
    static constexpr int kWaitForever = -1;

    TThread() = default;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    // Stops and joins a thread that still runs. A derived class must stop its
    // thread in its own destructor: by the time this one runs, its Run is gone.
    virtual ~TThread();

    // Clears the stop request and starts Run on a new thread; false when the
    // previous run has not ended yet or the system has no thread, or no memory
    // for one, to give.
    // UI thread (the owner).
    bool Start();
    void RequestStop();
    // Polled by Run; any thread.
    bool StopRequested() const;
    bool IsRunning() const;
    // Waits up to the given milliseconds for the thread to end: kWaitEnded,
    // kWaitTimedOut, or kNotRunning at once when it is not running.
    int Wait(int milliseconds);
    // RequestStop, then Wait; a thread that was running when asked to stop
    // answers kWaitEnded even when it ended before the wait began.
    int StopAndWait(int milliseconds);

protected:
    // The thread's body.
    virtual void Run() = 0;

private:
    void Body();
    void JoinIfEnded();

    std::thread mThread;
    std::atomic<bool> mStopRequest{false};
    mutable std::mutex mStateLock; // guards mRunning, signalled through mEnded
    std::condition_variable mEnded;
    bool mRunning = false;
};

} // namespace qv
