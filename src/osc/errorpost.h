// Failures met on the socket threads wait here until the UI thread's
// scheduler shows them: no thread but the UI thread opens a message box.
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
    // UI thread: shows every posted text in an OK box, oldest first.
    void ShowPosted();

private:
    static int OnTimer(void* data);

    IScheduler& mScheduler;
    std::mutex mLock;
    std::vector<TStr> mPosted;
};

} // namespace qv
