// Tables whose cells change while the engine runs: the new cells are swapped
// in at one of the runner's block boundaries.
#include "devices/runnertest.h"

#include "model/table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

struct TRunningTables : ::testing::Test {
    ~TRunningTables() override { ReleaseAllTables(); }

    TFakeHost host;
    TFakeClock clock;
    TTestDriver driver{&host, clock};
};

TEST_F(TRunningTables, ResizingWhileAudioRunsSwapsAtTheNextBlock)
{
    auto* table = new TRealArray;
    driver.OpenPort();
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            driver.ProcessBuffer();
            blocks.fetch_add(1);
            std::this_thread::yield();
        }
    });
    const int before = blocks.load();
    EXPECT_TRUE(table->Resize(64, 2));
    EXPECT_GT(blocks.load(), before); // the swap waited for a block boundary
    EXPECT_EQ(table->LiveCells()->width, 64);
    stop.store(true);
    audio.join();

    driver.ClosePort(); // no runner: the swap is immediate
    EXPECT_TRUE(table->Resize(3, 1));
    EXPECT_EQ(table->LiveCells()->width, 3);
}

} // namespace
