// Tables whose cells change while the engine runs: the new cells are swapped
// in at one of the runner's block boundaries.
#include "devices/runnertest.h"

#include "model/modules/table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    // The UI thread's resize waits for a block; this thread plays the audio
    // thread and runs blocks only once it has seen the resize still waiting.
    std::atomic<bool> resized{false};
    bool installed = false;
    std::thread ui([&] {
        installed = table->Resize(64, 2);
        resized.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(resized.load()); // no block ran, so nothing was swapped
    while (!resized.load()) {
        driver.Runner().ProcessBlock();
        std::this_thread::yield();
    }
    ui.join();
    EXPECT_TRUE(installed);
    EXPECT_EQ(table->LiveCells()->width, 64);

    driver.ClosePort(); // no runner: the swap is immediate
    EXPECT_TRUE(table->Resize(3, 1));
    EXPECT_EQ(table->LiveCells()->width, 3);
}

} // namespace
