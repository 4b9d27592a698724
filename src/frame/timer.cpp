/*
 * Counts the clients' periods down in ticks and calls what is due, and keeps the list of idle
 * callbacks beside it. Both lists follow one scheme: removing an entry sets a flag, and flagged
 * entries are erased only when no pass is walking the vector, so a callback may add or remove
 * entries while the indices stay valid. A tick goes from OnTick through InsideUpdateLock to the
 * callback, then to Drop when it answers 0.
 */
#include "frame/timer.h"

#include "base/message.h"
#include "base/perfcounter.h"

#include <algorithm>

namespace qv {

namespace {

constexpr int kMsgNoTimer = 20060;

IUpdateLock* gUpdateLock = nullptr;

} // namespace

IUpdateLock* GetUiUpdateLock() { return gUpdateLock; }
void SetUiUpdateLock(IUpdateLock* lock) { gUpdateLock = lock; }

void InsideUpdateLock(const std::function<void()>& work)
{
    // The one that began also ends, however the work ends: a command that
    // ran short of memory must not leave every window undrawn for good.
    struct TUpdate {
        // The pointer is kept for the whole run, so BeginUpdate and EndUpdate reach the same lock
        // even if work installs another one.
        IUpdateLock* lock = gUpdateLock;
        TUpdate()
        {
            if (lock)
                lock->BeginUpdate();
        }
        ~TUpdate()
        {
            if (lock)
                lock->EndUpdate();
        }
        TUpdate(const TUpdate&) = delete;
        TUpdate& operator=(const TUpdate&) = delete;
    } update;
    work();
}

int64_t TSteadyClock::NowMicroseconds()
{
    TPerfCounterValue v;
    PerfCounter(v);
    const int64_t counts = int64_t(uint64_t(v.high) << 32 | v.low);
    // With a frequency of 10,000,000 and 25,000,000 counts, the two parts are 2 * 1000000 and
    // 5,000,000 * 1000000 / 10,000,000, together 2,500,000 microseconds.
    const int64_t frequency = PerfFrequency();
    // Split so that the product cannot overflow, however long the machine runs.
    return counts / frequency * 1000000 + counts % frequency * 1000000 / frequency;
}

TSharedTimer::~TSharedTimer() { RemoveAll(); }

int TSharedTimer::AddClient(int periodMs, TScheduledFkt fkt, void* data)
{
    // A period of 0 gives 0 ticks, which is due on every pass, even one in which no whole tick has
    // elapsed.
    const int ticks = std::max(0, (periodMs + kTickMs - 1) / kTickMs);
    if (ClientCount() == 0 && !mRunning) {
        if (mSource.Start(kTickMs)) {
            mRunning = true;
            mReference = mClock.NowMicroseconds();
        } else {
            ShowMessageId(kMsgNoTimer);
        }
    }
    mClients.push_back({ticks, ticks, fkt, data, false});
    return ClientCount();
}

bool TSharedTimer::RemoveClient(TScheduledFkt fkt, void* data)
{
    // Only the first match goes; a pair registered twice needs two calls.
    for (size_t i = 0; i < mClients.size(); ++i)
        if (!mClients[i].removed && mClients[i].fkt == fkt && mClients[i].data == data) {
            Drop(i);
            return true;
        }
    return false;
}

void TSharedTimer::RemoveAll()
{
    for (size_t i = 0; i < mClients.size(); ++i)
        mClients[i].removed = true;
    StopWhenEmpty();
    if (!mCalling)
        Compact();
}

void TSharedTimer::Drop(size_t index)
{
    mClients[index].removed = true;
    if (!mCalling)
        Compact(); // during a pass the walk compacts at its end
    StopWhenEmpty();
}

void TSharedTimer::StopWhenEmpty()
{
    if (ClientCount() == 0 && mRunning) {
        mSource.Stop();
        mRunning = false;
    }
}

void TSharedTimer::Compact()
{
    std::erase_if(mClients, [](const TClient& c) { return c.removed; });
}

int TSharedTimer::ClientCount() const
{
    return int(std::count_if(mClients.begin(), mClients.end(), [](const TClient& c) { return !c.removed; }));
}

void TSharedTimer::OnTick()
{
    const int64_t now = mClock.NowMicroseconds();
    const int64_t elapsed = (now - mReference) / (int64_t(kTickMs) * 1000);
    // 120 ms since the reference count as 2 ticks and 20 ms are lost; after 49 ms the reference
    // stays, so that time counts towards the next tick.
    if (elapsed >= 1)
        mReference = now; // the rest of a tick is dropped
    if (mCalling)
        return;
    mCalling = true;
    InsideUpdateLock([&] {
        // Clients added by a callback are appended and met in this same pass.
        for (size_t i = 0; i < mClients.size(); ++i) {
            TClient& c = mClients[i];
            if (c.removed)
                continue;
            c.countdown -= elapsed;
            if (c.countdown > 0)
                continue;
            c.countdown = c.reload;
            // The callback may add a client and so move the vector's storage. Everything needed
            // from c is therefore read or written before the call, and only the index is used
            // after it.
            const TScheduledFkt fkt = c.fkt;
            void* data = c.data;
            if (fkt(data) == 0)
                Drop(i);
        }
    });
    mCalling = false;
    Compact();
}

void TIdleCalls::Kill(TScheduledFkt fkt, void* data)
{
    for (TCall& c : mCalls)
        if (c.fkt == fkt && c.data == data)
            c.removed = true;
    if (!mRunning)
        std::erase_if(mCalls, [](const TCall& c) { return c.removed; });
}

void TIdleCalls::RunPass()
{
    if (mRunning)
        return;
    mRunning = true;
    InsideUpdateLock([&] {
        // Unlike RemoveClient, Kill flags every entry with the pair.
        const size_t count = mCalls.size(); // calls added now wait for the next pass
        for (size_t i = 0; i < count; ++i) {
            if (mCalls[i].removed)
                continue;
            // Copied, because an Add from the callback can move the storage.
            const TCall c = mCalls[i];
            if (c.fkt(c.data) == 0)
                mCalls[i].removed = true;
        }
    });
    mRunning = false;
    std::erase_if(mCalls, [](const TCall& c) { return c.removed; });
}

bool TIdleCalls::IsEmpty() const
{
    return std::none_of(mCalls.begin(), mCalls.end(), [](const TCall& c) { return !c.removed; });
}

} // namespace qv
