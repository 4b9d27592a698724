// Failures and notices met on the socket threads wait here until the UI
// thread's scheduler shows them: no thread but the UI thread opens a message
// box or writes the status line.
#pragma once

#include "base/scheduler.h"
#include "base/str.h"
#include "osc/udpsocket.h"

#include <mutex>
#include <vector>

namespace qv {

class TUDPErrorMailbox : public IUDPErrorPost {
public:
    static constexpr int kPeriodMs = 100;

    // Shows what was posted every kPeriodMs on the scheduler. UI thread.
    explicit TUDPErrorMailbox(IScheduler& scheduler);
    ~TUDPErrorMailbox() override;
    TUDPErrorMailbox(const TUDPErrorMailbox&) = delete;
    TUDPErrorMailbox& operator=(const TUDPErrorMailbox&) = delete;

    // Any thread but the audio thread.
    void PostError(const TStr& text) override;
    void PostNotice(const TStr& text) override;
    // UI thread: shows every posted error in an OK box and every posted
    // notice as a notice, oldest first.
    void ShowPosted();

private:
    static int OnTimer(void* data);

    IScheduler& mScheduler;
    std::mutex mLock;
    std::vector<TStr> mPosted;
    std::vector<TStr> mNotices;
};

} // namespace qv
