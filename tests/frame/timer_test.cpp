/*
 * Drives the shared timer and the idle calls without real time. Run moves the fake clock and then
 * calls OnTick, as one timer message would; each TClient notes the number of the message that
 * reached it, so expected lists such as {2, 4} are message numbers, not times. A callback answers
 * 1 to stay registered and 0 to go. The fake tick source records starts and stops, which shows
 * when the timer runs.
 */
#include "base/messagerecorder.h"
#include "frame/timer.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

using namespace qv;

namespace {

class TFakeClock : public IClock {
public:
    int64_t NowMicroseconds() override { return now; }
    // The clock counts microseconds, so 50 ms moves it by 50000.
    void Advance(int ms) { now += int64_t(ms) * 1000; }
    int64_t now = 1'000'000;
};

class TFakeTicks : public ITickSource {
public:
    // With available set to false this refuses, as a system without a free timer would; the
    // attempt is counted all the same.
    bool Start(int periodMs) override
    {
        ++starts;
        period = periodMs;
        running = available;
        return available;
    }
    void Stop() override
    {
        ++stops;
        running = false;
    }
    bool available = true;
    bool running = false;
    int starts = 0;
    int stops = 0;
    int period = 0;
};

// A client whose callback the test scripts; it counts its calls by tick.
struct TClient {
    std::function<int()> body = [] { return 1; };
    std::vector<int> calledAt;
    int* tick = nullptr;

    static int Call(void* data)
    {
        auto* c = static_cast<TClient*>(data);
        // Noted before the body runs, so a body can tell its first call by a size of 1.
        c->calledAt.push_back(*c->tick);
        return c->body();
    }
};

struct SharedTimerTest : ::testing::Test {
    TClient& Client()
    {
        // A deque keeps references to its elements valid when it grows at the end, so a test can
        // hold several clients and the timer can keep their addresses.
        clients.emplace_back();
        clients.back().tick = &tick;
        return clients.back();
    }
    // n timer messages, each after period ms.
    void Run(int n, int ms = 50)
    {
        for (int i = 0; i < n; ++i) {
            ++tick;
            clock.Advance(ms);
            timer.OnTick();
        }
    }
    TFakeClock clock;
    TFakeTicks ticks;
    // Declared after the clock and the tick source it is built on, and so destroyed before them.
    TSharedTimer timer{ticks, clock};
    std::deque<TClient> clients;
    int tick = 0;
};

} // namespace

TEST_F(SharedTimerTest, PeriodsBecomeWholeTicks)
{
    TClient& fast = Client();
    TClient& slow = Client();
    TClient& every = Client();
    // At 50 ms a tick, 100 ms becomes 2 ticks and 250 ms becomes 5; 40 ms is less than one tick
    // and becomes 1.
    timer.AddClient(100, TClient::Call, &fast);
    timer.AddClient(250, TClient::Call, &slow);
    timer.AddClient(40, TClient::Call, &every);
    EXPECT_EQ(ticks.period, 50);
    Run(10);
    EXPECT_EQ(fast.calledAt, (std::vector<int>{2, 4, 6, 8, 10}));
    EXPECT_EQ(slow.calledAt, (std::vector<int>{5, 10}));
    EXPECT_EQ(every.calledAt.size(), 10u);
}

TEST_F(SharedTimerTest, AStallIsCaughtUpWithOneCallThatRestartsThePeriod)
{
    TClient& c = Client();
    timer.AddClient(100, TClient::Call, &c);
    Run(1);
    // The client had one tick left, so this message calls it once and not three times. Its two
    // ticks then start afresh, which puts the next call at message 4.
    Run(1, 300); // six ticks elapsed in one message
    Run(1);
    Run(1);
    EXPECT_EQ(c.calledAt, (std::vector<int>{2, 4}));
}

TEST_F(SharedTimerTest, AnEarlyMessageCountsNoTickAndItsTimeIsKept)
{
    TClient& c = Client();
    timer.AddClient(50, TClient::Call, &c);
    // 30 ms is less than a tick, so nothing is counted. With the next 30 ms the sum is 60, enough
    // for one tick at message 2.
    Run(1, 30);
    Run(1, 30);
    EXPECT_EQ(c.calledAt, std::vector<int>{2});
}

TEST_F(SharedTimerTest, AClientThatAnswersZeroGoesAndTheLastOneStopsTheTimer)
{
    TClient& once = Client();
    once.body = [] { return 0; };
    EXPECT_EQ(timer.AddClient(50, TClient::Call, &once), 1);
    EXPECT_TRUE(ticks.running);
    Run(3);
    EXPECT_EQ(once.calledAt, std::vector<int>{1});
    EXPECT_EQ(timer.ClientCount(), 0);
    EXPECT_FALSE(ticks.running);
    EXPECT_EQ(ticks.stops, 1);

    TClient& again = Client();
    timer.AddClient(50, TClient::Call, &again);
    EXPECT_EQ(ticks.starts, 2) << "the next client starts it afresh";
    // This client went when it answered 0, so there is nothing left to remove.
    EXPECT_FALSE(timer.RemoveClient(TClient::Call, &once));
    EXPECT_TRUE(timer.RemoveClient(TClient::Call, &again));
    EXPECT_FALSE(ticks.running);
}

TEST_F(SharedTimerTest, CallbacksMayAddAndRemoveClientsDuringAPass)
{
    TClient& adder = Client();
    TClient& added = Client();
    TClient& victim = Client();
    TClient& self = Client();
    adder.body = [&] {
        // Adds on the first call only; otherwise the second pass would register the same client
        // again.
        if (adder.calledAt.size() == 1)
            timer.AddClient(50, TClient::Call, &added);
        return 1;
    };
    self.body = [&] {
        // The record is removed while its callback runs, and the 1 returned afterwards must not
        // bring it back. The victim stands later in the list, so it goes before its first turn.
        EXPECT_TRUE(timer.RemoveClient(TClient::Call, &self)); // its own, running record
        EXPECT_TRUE(timer.RemoveClient(TClient::Call, &victim));
        return 1;
    };
    timer.AddClient(50, TClient::Call, &adder);
    timer.AddClient(50, TClient::Call, &self);
    timer.AddClient(50, TClient::Call, &victim);
    Run(2);
    EXPECT_EQ(ticks.starts, 1) << "adding to a busy list never restarts the timer";
    EXPECT_EQ(added.calledAt, (std::vector<int>{1, 2})) << "met in the same pass";
    EXPECT_EQ(self.calledAt, std::vector<int>{1});
    EXPECT_TRUE(victim.calledAt.empty());
    // The adder and the client it added remain.
    EXPECT_EQ(timer.ClientCount(), 2);
}

TEST_F(SharedTimerTest, ATickInsideACallbackIsSwallowed)
{
    TClient& modal = Client();
    modal.body = [&] {
        clock.Advance(50);
        // If this tick were handled, the body would call itself through it without end. The clock
        // has moved a full tick, so time alone does not hold it back.
        timer.OnTick(); // a modal loop inside the callback
        return 1;
    };
    timer.AddClient(50, TClient::Call, &modal);
    Run(2);
    EXPECT_EQ(modal.calledAt, (std::vector<int>{1, 2}));
}

TEST_F(SharedTimerTest, WithoutATimerTheUserIsToldOnceAndClientsWait)
{
    TMessageRecorder messages;
    ticks.available = false;
    TClient& a = Client();
    TClient& b = Client();
    timer.AddClient(50, TClient::Call, &a);
    timer.AddClient(50, TClient::Call, &b);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"No timer available !"});
    // The second client neither tries the timer again nor repeats the message, yet both stay in
    // the list.
    EXPECT_EQ(ticks.starts, 1);
    EXPECT_EQ(timer.ClientCount(), 2);
}

TEST(IdleCalls, EachPassCallsEveryRegistrationOnceInOrder)
{
    struct TCounter {
        std::vector<int>* log;
        int id;
        int left;
        static int Call(void* data)
        {
            auto* c = static_cast<TCounter*>(data);
            c->log->push_back(c->id);
            return --c->left > 0;
        }
    };
    std::vector<int> log;
    TCounter a{&log, 1, 1}, b{&log, 2, 3};
    TIdleCalls idle;
    idle.Add(TCounter::Call, &a);
    idle.Add(TCounter::Call, &b);
    // The first pass calls both: a goes from 1 to 0 and drops out, b goes from 3 to 2 and stays.
    // The second pass calls b alone, and after Kill the third finds nobody.
    idle.RunPass();
    idle.RunPass();
    idle.Kill(TCounter::Call, &b);
    idle.RunPass();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 2}));
    EXPECT_TRUE(idle.IsEmpty());
}
