// A recursive lock taken in turn: threads get it in the order they asked for
// it. A host may call in a tight loop from one thread while another waits:
// with a plain mutex the looping thread can take it again and again first, so
// the other's call waits without a bound. Taken in turn, a call waits behind
// at most one call of each other thread. Not for the audio thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qv {

class TTurnLock {
public:
    void lock()
    {
        std::unique_lock guard(mMutex);
        if (mDepth > 0 && mHolder == std::this_thread::get_id()) {
            ++mDepth;
            return;
        }
        const uint64_t turn = mNextTurn++;
        mTurnCome.wait(guard, [this, turn] { return mServing == turn; });
        mHolder = std::this_thread::get_id();
        mDepth = 1;
    }

    void unlock()
    {
        {
            const std::lock_guard guard(mMutex);
            if (--mDepth > 0)
                return;
            mHolder = std::thread::id();
            ++mServing;
        }
        mTurnCome.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mTurnCome;
    uint64_t mNextTurn = 0;
    uint64_t mServing = 0;
    std::thread::id mHolder;
    int mDepth = 0;
};

} // namespace qv
