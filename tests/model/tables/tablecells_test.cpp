#include "model/tables/tablecells.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv {
namespace {

std::unique_ptr<TTableCells> RowOf(std::vector<float> v)
{
    auto c = TTableCells::Make(int(v.size()), 1, 0.0f);
    std::copy(v.begin(), v.end(), c->Row(0));
    return c;
}

TEST(TableCells, SizesOutsideTheLimitsAreRefused)
{
    EXPECT_FALSE(IsTableSizeValid(0, 5));
    EXPECT_FALSE(IsTableSizeValid(-2, -3)); // positive product, still refused
    EXPECT_FALSE(IsTableSizeValid(1, -1));
    EXPECT_FALSE(IsTableSizeValid(0x8000, 0x8000));
    EXPECT_TRUE(IsTableSizeValid(0x4000, 0xFFFF));
    EXPECT_EQ(TTableCells::Make(-2, -3, 0.0f), nullptr);
}

TEST(TableCells, WrapWithoutInterpolationFindsTheCellModuloTheWidth)
{
    struct Case { float p; int cell; };
    for (Case c : {Case{-0.5f, 7}, {-1.0f, 7}, {-1.5f, 6}, {8.0f, 0}, {7.9f, 7}, {-8.0f, 0},
                   {-1e-9f, 7}, {12345678.0f, 6}, {-12345678.0f, 2}, {1e30f, 0}, {std::nanf(""), 0}})
        EXPECT_EQ(WrapAxis(c.p, 8).index, c.cell) << c.p;
}

TEST(TableCells, WrapInterpolatesAcrossTheSeam)
{
    auto t = RowOf({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_FLOAT_EQ((ReadCells<false, true, false>(*t, 7.5f, 0)), 3.5f);   // half way from 7 to 0
    EXPECT_FLOAT_EQ((ReadCells<false, true, false>(*t, -0.25f, 0)), 1.75f); // 7 + 0.75 of (0 - 7)
}

TEST(TableCells, ClipAtTheLastCellReadsNoNeighbour)
{
    TAxisPos p = ClipAxis(7.0f, 8);
    EXPECT_EQ(p.index, 7);
    EXPECT_EQ(p.frac, 0.0f);
    EXPECT_EQ(ClipAxis(1e9f, 8).index, 7);
    EXPECT_EQ(ClipAxis(-3.0f, 8).index, 0);
}

TEST(TableCells, InterpolatesAlongBothAxes)
{
    auto t = TTableCells::Make(2, 2, 0.0f);
    t->At(0, 0) = 0; t->At(1, 0) = 1; t->At(0, 1) = 2; t->At(1, 1) = 3;
    EXPECT_FLOAT_EQ((ReadCells<true, true, true>(*t, 0.5f, 0.5f)), 1.5f);
    EXPECT_FLOAT_EQ((ReadCells<true, false, true>(*t, 0.5f, 0.5f)), 1.0f);
    EXPECT_FLOAT_EQ((ReadCells<true, true, false>(*t, 0.5f, 0.5f)), 0.5f);
}

// A runner reads the live cells without pause and swaps at its block
// boundaries while the UI thread replaces them and frees the old ones. Every
// read must see a complete, unfreed set (the sanitizer build catches a read of
// freed cells).
TEST(TableCells, ReplacedCellsAreFreedOnlyAfterTheRunnerSwapped)
{
    std::atomic<TTableCells*> live{nullptr};
    std::unique_ptr<TTableCells> current = TTableCells::Make(4, 1, 0.0f);
    ASSERT_TRUE(InstallTableCells(live, current.get()));

    SetTableSwapRunner(true);
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::thread runner([&] {
        while (!stop.load()) {
            for (int sample = 0; sample < 64; ++sample) {
                const TTableCells* c = live.load(std::memory_order_acquire);
                float first = c->At(0, 0);
                if (c->At(c->width - 1, c->height - 1) != first || c->width != int(first) + 4)
                    badReads.fetch_add(1);
            }
            SwapPendingTableCells();
        }
    });
    for (int generation = 1; generation <= 200; ++generation) {
        auto next = TTableCells::Make(generation + 4, 1 + generation % 3, float(generation));
        ASSERT_TRUE(InstallTableCells(live, next.get()));
        current = std::move(next); // the old cells go now
    }
    stop.store(true);
    runner.join();
    SetTableSwapRunner(false);
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(live.load(), current.get());
}

// Two threads (the UI thread and a loader, say) replace cells at once while a
// runner swaps at its block boundaries: each swap is made, and neither thread
// waits for ever for one the other's post overwrote.
TEST(TableCells, TwoThreadsReplacingCellsAtOnceBothHaveTheirSwapsMade)
{
    SetTableSwapRunner(true);
    std::atomic<bool> stop{false};
    std::thread runner([&] {
        while (!stop.load()) {
            SwapPendingTableCells();
            std::this_thread::yield();
        }
    });
    std::atomic<TTableCells*> live[2] = {nullptr, nullptr};
    std::unique_ptr<TTableCells> installed[2];
    std::atomic<int> refused{0};
    auto replace = [&](int which) {
        for (int generation = 1; generation <= 500; ++generation) {
            auto next = TTableCells::Make(1, 1, float(generation));
            if (!InstallTableCells(live[which], next.get()))
                refused.fetch_add(1);
            else
                installed[which] = std::move(next);
        }
    };
    std::thread loader(replace, 1);
    replace(0);
    loader.join();
    stop.store(true);
    runner.join();
    SetTableSwapRunner(false);
    EXPECT_EQ(refused.load(), 0);
    for (int which : {0, 1})
        EXPECT_EQ(live[which].load(), installed[which].get()) << which;
}

// Behind a runner that takes no swap (its block is stuck) both threads give
// up, and the swaps they gave up on are gone: the runner going on later runs
// neither against the frames their callers left.
TEST(TableCells, SwapsGivenUpBehindAStuckRunnerAreNeverMadeLater)
{
    SetTableSwapRunner(true);
    std::atomic<TTableCells*> live[2] = {nullptr, nullptr};
    bool made[2] = {true, true};
    auto replace = [&](int which) {
        auto next = TTableCells::Make(1, 1, 1.0f);
        made[which] = InstallTableCells(live[which], next.get());
    };
    std::thread loader(replace, 1);
    replace(0);
    loader.join();
    SwapPendingTableCells();
    SetTableSwapRunner(false);
    for (int which : {0, 1}) {
        EXPECT_FALSE(made[which]) << which;
        EXPECT_EQ(live[which].load(), nullptr) << which;
    }
}

TEST(TableCells, WithoutARunnerTheSwapIsImmediate)
{
    std::atomic<TTableCells*> live{nullptr};
    auto c = TTableCells::Make(1, 1, 0.0f);
    EXPECT_TRUE(InstallTableCells(live, c.get()));
    EXPECT_EQ(live.load(), c.get());
}

} // namespace
} // namespace qv
