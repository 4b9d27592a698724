// The refresh marks a module carries between the audio thread, which sets
// them, and the meter list on the UI thread, which reads and clears them. Run
// under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/displays.h"
#include "model/modules/engineside.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

namespace qv {
namespace {

TEST(RefreshMark, SetOnTheAudioThreadWhileTheMeterListReadsIt) {
  TSModul module(nullptr, nullptr);
  module.mCategory = types::kAdsrEnv.category;
  module.mNumber = types::kAdsrEnv.number; // an envelope: a graph module
  TMem mem{};
  mem.mpMod = &module;
  const TAudioFkt refresh = GetPolyMeterFkt(&module);
  ASSERT_EQ(refresh, RefreshCtrlViews);

  std::atomic<bool> done{false};
  std::thread audio([&] {
    TAudioThreadMark mark;
    for (int i = 0; i < 20000; ++i) {
      module.SetDisplayRefresh(1);      // a handler changed the graph
      module.InvalidateControlViews();  // a control played by MIDI
    }
    done = true;
  });
  while (!done) {
    refresh(&mem);
    if (module.GetDisplayRefresh())
      module.SetDisplayRefresh(0);  // the graph view recomputed
  }
  audio.join();
  refresh(&mem);
  EXPECT_FALSE(module.TakePostedViewRefresh());
}

}  // namespace
}  // namespace qv
