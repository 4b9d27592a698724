#include "model/ensemble/midiqueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace qv;

namespace {

template <typename Queue> class QueueRun : public ::testing::Test {};
using TSmallQueues = ::testing::Types<TSpscQueue<int, 4>, TMpscQueue<int, 4>>;
TYPED_TEST_SUITE(QueueRun, TSmallQueues);

// A run of messages (a SysEx dump's pairs) goes in whole or not at all, so
// the consumer never delivers part of one.
TYPED_TEST(QueueRun, IsQueuedWholeOrNotAtAll)
{
    TypeParam queue;
    const int run[] = {1, 2, 3};
    EXPECT_TRUE(queue.PushAll(run, 3));
    EXPECT_FALSE(queue.PushAll(run, 2)) << "one place left";
    EXPECT_EQ(queue.DroppedCount(), 2u);
    for (int expected : run) {
        int got = 0;
        ASSERT_TRUE(queue.Pop(got));
        EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(queue.PushAll(run, 3)) << "round the end of the slots";
    int got = 0;
    for (int expected : run) {
        ASSERT_TRUE(queue.Pop(got));
        EXPECT_EQ(got, expected);
    }
    EXPECT_FALSE(queue.Pop(got));
}

// A message's number within its producer's series, in the three bytes after the kind.
TMidiMessage Numbered(int producer, uint32_t n)
{
    return {uint8_t(producer), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
}

uint32_t NumberOf(const TMidiMessage& m) { return uint32_t(m.channel) << 16 | uint32_t(m.data1) << 8 | m.data2; }

} // namespace

// The ensemble's MIDI queue takes messages from several threads at once (a
// host's threads setting parameters beside a device posting a SysEx dump)
// while its consumer drains it: each message arrives once, each thread's in
// its order, and a run arrives whole.
TEST(MidiQueue, TakesManyProducersAtOnceWhileItsConsumerDrains)
{
    constexpr int kSingles = 3;        // producers 0..2 push one message at a time
    constexpr int kRunner = kSingles;  // producer 3 pushes runs of kRun
    constexpr uint32_t kRun = 3;
    constexpr uint32_t kEach = 30000;  // a multiple of kRun
    auto queue = std::make_unique<TMidiQueue>();
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kSingles; ++p)
        producers.emplace_back([&, p] {
            for (uint32_t n = 0; n < kEach; ++n)
                while (!queue->Push(Numbered(p, n)))
                    std::this_thread::yield();
            finished.fetch_add(1);
        });
    producers.emplace_back([&] {
        for (uint32_t n = 0; n < kEach; n += kRun) {
            const TMidiMessage run[kRun] = {Numbered(kRunner, n), Numbered(kRunner, n + 1), Numbered(kRunner, n + 2)};
            while (!queue->PushAll(run, kRun))
                std::this_thread::yield();
        }
        finished.fetch_add(1);
    });

    std::array<uint32_t, kSingles + 1> next{};
    int outOfOrder = 0, brokenRuns = 0;
    for (;;) {
        const bool allPushed = finished.load() == kSingles + 1;
        TMidiMessage m{};
        if (!queue->Pop(m)) {
            if (allPushed)
                break;
            std::this_thread::yield();
            continue;
        }
        ASSERT_LE(m.kind, kRunner);
        outOfOrder += NumberOf(m) != next[m.kind];
        next[m.kind] = NumberOf(m) + 1;
        if (m.kind != kRunner)
            continue;
        for (uint32_t i = 1; i < kRun; ++i) {
            TMidiMessage rest{};
            const bool whole = queue->Pop(rest) && rest.kind == kRunner && NumberOf(rest) == next[kRunner];
            brokenRuns += !whole;
            next[kRunner] = NumberOf(rest) + 1;
        }
    }
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(brokenRuns, 0);
    for (uint32_t count : next)
        EXPECT_EQ(count, kEach) << "every message arrived once";
}
