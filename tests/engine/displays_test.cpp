// Lamps, meters and the refresh of graph views from the meter list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../model/fakeviews.h"
#include "engine/displays.h"
#include "kernel_fixture.h"
#include "model/modules/engineside.h"

namespace qv::test {
namespace {

// A meter module's block with a view on its panel that counts redraws.
struct TMeterBlock : TBlock {
  explicit TMeterBlock(TModuleType type, int values = 4) : TBlock(1, values, 1) {
    SetType(type);
    module.mpPanelView = &view;
  }
  ~TMeterBlock() { module.ForgetPanelView(); }
  void Tick() { GetPolyMeterFkt(&module)(mem); }

  TViewCounts counts;
  TFakeCtrlView view{counts};
};

TEST(Lamp, LightsWithinItsRangeAndRedrawsOnlyWhenItSwitches) {
  TMeterBlock b(types::kLamp);
  b.mem->mMin = 0.0f;
  b.mem->mMax = 1.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct TCase {
    float input;
    bool on;
    int redraws;
  };
  const TCase cases[] = {{1.0f, true, 1},      {1.0f, true, 1},       {1.0001f, false, 2},
                         {0.5f, true, 3},      {nan, true, 3},        {INFINITY, true, 3},
                         {0.0f, false, 4},     {-INFINITY, false, 4}, {nan, false, 4}};
  for (const TCase& c : cases) {
    b.SetInput(0, c.input);
    b.Tick();
    EXPECT_EQ(b.SlotInt(0) != 0, c.on) << c.input;
    EXPECT_EQ(b.view.invalidated, c.redraws) << c.input;
  }
}

TEST(Meter, AConstantInputRedrawsOnceAndInfinityChangesNothing) {
  TMeterBlock b(types::kMeter);
  b.SetInput(0, 0.25f);
  for (int tick = 0; tick < 5; ++tick) b.Tick();
  EXPECT_EQ(b.view.invalidated, 1);
  b.SetInput(0, INFINITY);
  b.Tick();
  EXPECT_EQ(b.Slot(1), 0.25f);
  EXPECT_EQ(b.view.invalidated, 1);
}

// The squared peak decays by a quarter per tick: 0.75^16 > 0.01 > 0.75^17.
TEST(LevelLamp, StaysLitForSeventeenTicksAfterOneFullScaleSample) {
  TMeterBlock b(types::kLevelLamp);
  b.Slot(2) = 0.01f;  // -20 dB
  b.Slot(3) = 100.0f; // +20 dB
  b.Slot(1) = 1.0f;
  int lit = 0;
  for (int tick = 0; tick < 30; ++tick) {
    b.Tick();
    lit += b.SlotInt(0) != 0;
  }
  EXPECT_EQ(lit, 17);
  EXPECT_EQ(b.view.invalidated, 2);
  EXPECT_GT(b.Slot(1), 0.0f);
}

TEST(LevelMeter, RedrawsEveryTickWhileItsPeakDecays) {
  TMeterBlock b(types::kLevelMeter);
  b.Slot(1) = 1.0f;
  for (int tick = 0; tick < 3; ++tick) b.Tick();
  EXPECT_EQ(b.view.invalidated, 3);
  EXPECT_FLOAT_EQ(b.Slot(1), 0.421875f);
}

TEST(RefreshCtrlViews, RedrawsAGraphOnlyAfterAHandlerChangedIt) {
  TMeterBlock b(types::kAdsrEnv, 14);
  b.module.SetViewSize(60, 40);
  for (int tick = 0; tick < 10; ++tick) b.Tick();
  EXPECT_EQ(b.view.invalidated, 0);

  b.Event(227, 20.0f); // an attack time marks the graph changed
  b.Tick();
  EXPECT_EQ(b.view.invalidated, 1);
  b.module.SetRedrawPending(1); // the view has its redraw posted
  b.Tick();
  EXPECT_EQ(b.view.invalidated, 1);
  b.module.SetRedrawPending(0);
  RecomputeGraph(b.module);
  EXPECT_EQ(b.module.GetDisplayRefresh(), 0);
  b.Tick();
  EXPECT_EQ(b.view.invalidated, 1);
}

// A control played by MIDI on the audio thread only posts its refresh; the
// next meter tick on the UI thread does it.
TEST(RefreshCtrlViews, DoesTheRefreshAControlPostedFromTheAudioThread) {
  TMeterBlock b(types::kFader, 1);
  {
    TAudioThreadMark audio;
    b.module.InvalidateControlViews();
  }
  EXPECT_EQ(b.view.invalidated, 0);
  b.Tick();
  EXPECT_EQ(b.view.invalidated, 1);
  b.Tick();
  EXPECT_EQ(b.view.invalidated, 1);
}

TEST(MeterSelectors, ListWhatShowsAndLeaveOutTheRest) {
  TMeterBlock b(types::kSequencer16, 1);
  EXPECT_EQ(GetMonoMeterFkt(&b.module), RefreshCtrlViews);   // a one-voice Sequencer
  b.SetType(types::kLampAlias);
  EXPECT_EQ(GetPolyMeterFkt(&b.module), Meter_Lamp);
  b.SetType(types::kEventAdd3);
  EXPECT_EQ(GetPolyMeterFkt(&b.module), nullptr);
  EXPECT_EQ(GetPolyDisplayFkt(&b.module), nullptr);
  EXPECT_EQ(GetMonoMeterFkt(nullptr), nullptr);
}

}  // namespace
}  // namespace qv::test
