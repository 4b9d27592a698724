// A scheduler for the window-side tests: it keeps the registrations and runs
// them when the test says so.
#pragma once

#include "base/scheduler.h"

#include <vector>

namespace qv::test {

// The scheduler the application would give the views, run by hand.
class TFakeScheduler : public IScheduler {
public:
    struct TEntry {
        TScheduledFkt fkt;
        void* data;
    };
    void AddTimer(int, TScheduledFkt fkt, void* data) override { timers.push_back({fkt, data}); }
    void KillTimer(TScheduledFkt fkt, void* data) override { Erase(timers, fkt, data); }
    void AddIdle(TScheduledFkt fkt, void* data) override { idles.push_back({fkt, data}); }
    void KillIdle(TScheduledFkt fkt, void* data) override { Erase(idles, fkt, data); }
    static void Run(std::vector<TEntry>& list)
    {
        std::vector<TEntry> calls;
        calls.swap(list);
        for (const TEntry& e : calls)
            if (e.fkt(e.data))
                list.push_back(e);
    }
    static void Erase(std::vector<TEntry>& list, TScheduledFkt fkt, void* data)
    {
        std::erase_if(list, [&](const TEntry& e) { return e.fkt == fkt && e.data == data; });
    }
    std::vector<TEntry> timers;
    std::vector<TEntry> idles;
};

} // namespace qv::test
