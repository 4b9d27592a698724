/*
 * Runs a worker's loop on a std::thread and keeps mRunning, under mStateLock, as the one account
 * of whether it is under way. Start sets it, Body clears it after Run and wakes the waiters, and
 * the next Start or Wait joins the ended thread.
 */
#include "base/thread.h"

#include <chrono>
#include <system_error>

namespace qv {

TThread::~TThread()
{
    if (mThread.joinable()) {
        RequestStop();
        mThread.join();
    }
}

bool TThread::Start()
{
    if (IsRunning())
        return false;
    // The ended thread is still joinable, and assigning over a joinable std::thread terminates the
    // program.
    JoinIfEnded();
    mStopRequest.store(false, std::memory_order_release);
    {
        // Set before the thread exists: a short Run could otherwise clear the mark first and leave
        // it set for good.
        std::lock_guard lock(mStateLock);
        mRunning = true;
    }
    try {
        mThread = std::thread(&TThread::Body, this);
    } catch (const std::exception&) {
        // No thread (system_error), or no memory for its start (bad_alloc):
        // nobody may wait for a thread that never ran.
        std::lock_guard lock(mStateLock);
        mRunning = false;
        return false;
    }
    return true;
}

void TThread::Body()
{
    Run();
    std::lock_guard lock(mStateLock);
    mRunning = false;
    mEnded.notify_all();
}

void TThread::RequestStop() { mStopRequest.store(true, std::memory_order_release); }

bool TThread::StopRequested() const { return mStopRequest.load(std::memory_order_acquire); }

bool TThread::IsRunning() const
{
    std::lock_guard lock(mStateLock);
    return mRunning;
}

int TThread::Wait(int milliseconds)
{
    {
        std::unique_lock lock(mStateLock);
        if (!mRunning) {
            lock.unlock();
            JoinIfEnded();
            return kNotRunning;
        }
        auto ended = [this] { return !mRunning; };
        if (milliseconds == kWaitForever)
            mEnded.wait(lock, ended);
        else if (!mEnded.wait_for(lock, std::chrono::milliseconds(milliseconds), ended))
            return kWaitTimedOut;
    }
    JoinIfEnded();
    return kWaitEnded;
}

int TThread::StopAndWait(int milliseconds)
{
    const bool wasRunning = IsRunning();
    RequestStop();
    const int result = Wait(milliseconds);
    // The thread may end between IsRunning and Wait, which then answers kNotRunning; the earlier
    // look turns that into kWaitEnded.
    return wasRunning && result == kNotRunning ? kWaitEnded : result;
}

void TThread::JoinIfEnded()
{
    // Called only once the body has said it ended, so the join is immediate.
    if (mThread.joinable())
        mThread.join();
}

} // namespace qv
