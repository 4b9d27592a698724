/*
 * Checks the performance counter's arithmetic and the life of a TThread: start, stop request, wait
 * and restart. Three small bodies cover the cases, one that polls for the request, one that ends
 * by itself and one that ignores the request until released. Each of these classes waits for its
 * thread in its own destructor, because Run uses members that are destroyed right after it.
 */
#include "base/perfcounter.h"
#include "base/thread.h"
#include "model/allocationcount.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace qv;

namespace {

// Spins until asked to stop, counting its rounds.
class TPollingThread : public TThread {
public:
    // Waiting must happen here: by the time a base destructor ran, rounds would be gone while Run
    // might still count in it.
    ~TPollingThread() override { StopAndWait(kWaitForever); }
    std::atomic<int> rounds{0};

protected:
    void Run() override
    {
        while (!StopRequested())
            rounds.fetch_add(1);
    }
};

// Ends as soon as it starts.
class TOneShotThread : public TThread {
public:
    ~TOneShotThread() override { StopAndWait(kWaitForever); }
    std::atomic<int> runs{0};

protected:
    void Run() override { runs.fetch_add(1); }
};

// Ignores the stop request until the test releases it.
class TStubbornThread : public TThread {
public:
    ~TStubbornThread() override
    {
        // The body does not look at the stop request, so without this flag the endless wait would
        // never return.
        release = true;
        Wait(kWaitForever);
    }
    std::atomic<bool> release{false};

protected:
    void Run() override
    {
        while (!release)
            std::this_thread::yield();
    }
};

} // namespace

TEST(PerfCounter, DiffIsRightAcrossACarryIntoTheHighHalf)
{
    // The low half comes first. The step from 5:0xFFFFFF00 to 6:0x00000100 is 0x100 up to the
    // carry and 0x100 after it, 512 in all.
    EXPECT_EQ(PerfDiff({0xFFFFFF00u, 5}, {0x00000100u, 6}), 512);
    EXPECT_EQ(PerfDiff({100, 0}, {100, 0}), 0);
}

TEST(PerfCounter, CountsForwardInMicroseconds)
{
    EXPECT_EQ(PerfFrequency(), 1000000);
    TPerfCounterValue earlier, later;
    PerfCounter(earlier);
    PerfCounter(later);
    EXPECT_GE(PerfDiff(earlier, later), 0);
    EXPECT_TRUE(later.high > earlier.high || (later.high == earlier.high && later.low >= earlier.low));
}

TEST(Thread, StopAndWaitStopsAPollingBody)
{
    TPollingThread thread;
    ASSERT_TRUE(thread.Start());
    // Makes sure the body is really looping before the stop, so that the test does not stop a
    // thread that has yet to begin.
    while (thread.rounds == 0)
        std::this_thread::yield();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.StopAndWait(TThread::kWaitForever), TThread::kWaitEnded);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.StopRequested());
}

TEST(Thread, WaitOnAnEndedThreadAnswersNotRunningAtOnce)
{
    TOneShotThread thread;
    EXPECT_EQ(thread.Wait(TThread::kWaitForever), TThread::kNotRunning); // never started
    ASSERT_TRUE(thread.Start());
    // The answer is not checked, since the body may or may not have ended by now. After this call
    // it surely has.
    thread.Wait(TThread::kWaitForever);
    EXPECT_EQ(thread.Wait(TThread::kWaitForever), TThread::kNotRunning);
}

TEST(Thread, RestartsAfterItsBodyEnded)
{
    TOneShotThread thread;
    ASSERT_TRUE(thread.Start());
    thread.Wait(TThread::kWaitForever);
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.StopRequested()); // a new run starts without the old request
    thread.Wait(TThread::kWaitForever);
    EXPECT_EQ(thread.runs, 2);
}

TEST(Thread, WaitTimesOutOnABodyThatIgnoresTheRequest)
{
    TStubbornThread thread;
    ASSERT_TRUE(thread.Start());
    // A timeout of 0 gives up at once, and the thread keeps running with the request pending.
    EXPECT_EQ(thread.StopAndWait(0), TThread::kWaitTimedOut);
    EXPECT_FALSE(thread.Start()); // still running
    thread.release = true;
    EXPECT_EQ(thread.Wait(TThread::kWaitForever), TThread::kWaitEnded);
}

// A start that memory does not suffice for leaves nothing to wait for, and
// the next start runs.
TEST(Thread, AStartShortOfMemoryAnswersFalseAndLeavesNothingRunning)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "the thread sanitizer's operator new cannot be made to fail";
    TOneShotThread thread;
    {
        // The inner scope limits the failure to this one start, so the later start can allocate
        // again.
        const TFailAllocation failing(1);
        EXPECT_FALSE(thread.Start());
        // Confirms that an allocation was really refused, so the false answer has that cause.
        EXPECT_TRUE(failing.Failed());
    }
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Wait(TThread::kWaitForever), TThread::kNotRunning);
    ASSERT_TRUE(thread.Start());
    thread.Wait(TThread::kWaitForever); // its body may have ended before the wait began
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.runs.load(), 1);
}
