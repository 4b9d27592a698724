// Panel control positions and values: ranges, steps, positions and what a move sends.
#include <gtest/gtest.h>

#include "controlfixture.h"
#include "engine/controls.h"
#include "engine/sources.h"
#include "model/modules/port.h"
#include "model/modules/table.h"

using namespace qv;
using namespace qv::test;

namespace {

// With the maximum at 1, a minimum closer than 0.0001 is pushed out to that distance on its own
// side: 1.00005 becomes 1.0001 and 0.99995 becomes 0.9999. Over the range 0 to 1 the step is held
// between 1/127000 of the range and the whole range, and the step count between 1 and 127000.
TEST(ControlRange, FaderEndsStayApartAndTheStepFollows) {
  TControl f(types::kFader);
  SetRangeMin(f.module, 1.00005f);
  EXPECT_FLOAT_EQ(f.mem->mMin, 1.0001f);
  SetRangeMin(f.module, 0.99995f);
  EXPECT_FLOAT_EQ(f.mem->mMin, 0.9999f);
  SetRangeMin(f.module, 0.0f);
  SetStepSize(f.module, 0.0f);
  EXPECT_DOUBLE_EQ(f.module.mStep, 1.0 / 127000.0);
  SetStepSize(f.module, 5.0f);
  EXPECT_DOUBLE_EQ(f.module.mStep, 1.0);
  SetNumSteps(f.module, 0);
  EXPECT_EQ(GetNumSteps(f.module), 1);
  SetNumSteps(f.module, 200000);
  EXPECT_EQ(GetNumSteps(f.module), 127000);
  SetStepSize(f.module, 1.0f);
  SetRangeMax(f.module, 0.5f);  // a step wider than the new range shrinks to it
  EXPECT_DOUBLE_EQ(f.module.mStep, 0.5);
}

// A range changed in the properties: what the control plays is what its view shows, at once.
TEST(ControlRange, WhatAFaderOrXYPadPlaysFollowsEveryChangeOfItsRange) {
  struct Case {
    const char* what;
    void (*change)(TSModul&);
  };
  // The changes build on one another: by the time the step becomes 7, the range is already -60 to
  // 0.
  const Case cases[] = {
      {"min -60", [](TSModul& m) { SetRangeMin(m, -60.0f); }},
      {"max 0", [](TSModul& m) { SetRangeMax(m, 0.0f); }},
      {"step 7", [](TSModul& m) { SetStepSize(m, 7.0f); }},
      {"3 steps", [](TSModul& m) { SetNumSteps(m, 3); }},
      {"resolution 1000", [](TSModul& m) { SetResolution(m, 1000); }},
  };
  for (TModuleType type : {types::kFader, types::kXY}) {
    TControl c(type, 3);
    SetPosition(c.module, 100);
    for (const Case& k : cases) {
      k.change(c.module);
      // The log is not cleared between changes, so the last entry is the value now playing. The
      // assertion keeps back() off an empty list.
      ASSERT_FALSE(c.Sent(0).empty()) << k.what;
      EXPECT_EQ(c.Sent(0).back(), GetDisplayValue(c.module)) << type.number << ": " << k.what;
    }
  }
  TControl xy(types::kXY, 3);
  SetPositionY(xy.module, 100);
  SetRangeMinY(xy.module, -60.0f);
  EXPECT_EQ(xy.Sent(1).back(), GetDisplayValueY(xy.module));
  SetRangeMaxY(xy.module, -10.0f);
  EXPECT_EQ(xy.Sent(1).back(), GetDisplayValueY(xy.module));
}

// mResolution holds the high end here. It stays at least one above the low end, so a high of 5
// over a low of 10 becomes 11. The low end stops at 126 to leave room for 127, and raising it
// lifts the high end too.
TEST(ControlRange, NoteRangeKeepsHighAboveLow) {
  TControl s(types::kNotePitch);
  SetNoteRangeLow(s.module, 10);
  SetNoteRangeHigh(s.module, 5);
  EXPECT_EQ(s.mem->mResolution, 11);
  SetNoteRangeLow(s.module, 200);
  EXPECT_EQ(s.mem->mLow, 126);
  EXPECT_EQ(s.mem->mResolution, 127);
  SetNoteRangeHigh(s.module, -4);
  EXPECT_EQ(s.mem->mResolution, 127);  // raised above the low end again
}

// At 127 positions, 31/127 is 0.244, short of the first 0.25 step, so it gives 0. Position 32 is
// 0.252 and reaches it. Positions outside 0 to 127 count as the nearest end.
TEST(PositionToValue, StepsTruncateTowardTheStart) {
  TControl f(types::kFader);
  SetStepSize(f.module, 0.25f);
  for (int p = 1; p <= 31; ++p) EXPECT_EQ(PositionToValue(f.module, p), 0.0f) << p;
  EXPECT_EQ(PositionToValue(f.module, 32), 0.25f);
  EXPECT_EQ(PositionToValue(f.module, 127), 1.0f);
  EXPECT_EQ(PositionToValue(f.module, 500), 1.0f);
  EXPECT_EQ(PositionToValue(f.module, -3), 0.0f);

  // The range runs downward, and position 1 of 10 lies exactly one step from the start. It has to
  // count as a whole step, not be truncated to none.
  TControl down(types::kFader);
  down.mem->mMin = 1.0f;
  down.mem->mMax = 0.0f;
  down.module.mStep = 0.1;
  SetResolution(down.module, 10);
  EXPECT_FLOAT_EQ(PositionToValue(down.module, 1), 0.9f);
}

// With 1270 positions and 10 steps, one mouse step covers 127 positions. With 127000 steps a step
// is only 0.01 of a position, so each mouse step still moves one whole position.
TEST(ControlPosition, FaderMovesAWholeStepPerMouseStep) {
  TControl f(types::kFader);
  SetResolution(f.module, 1270);
  SetNumSteps(f.module, 10);
  EXPECT_EQ(MovePosition(f.module, 1), 127);
  EXPECT_EQ(MovePosition(f.module, -1), 0);
  SetNumSteps(f.module, 127000);
  EXPECT_EQ(MovePosition(f.module, 3), 3);
}

// Position 20 of 127 is 0.157, which truncates to the 0.0 already held: the position is kept but
// nothing is sent. Position 64 is 0.504 and gives 0.5.
TEST(ControlPosition, SettingAFaderSendsOnlyANewValue) {
  TControl f(types::kFader, 1, 4);
  SetStepSize(f.module, 0.25f);
  SetPosition(f.module, 20);  // still 0.0
  EXPECT_TRUE(f.Sent().empty());
  EXPECT_EQ(GetPosition(f.module), 20);
  SetPosition(f.module, 64);
  EXPECT_EQ(f.Sent(), std::vector<float>(4, 0.5f));  // every voice of the poly target
  EXPECT_EQ(GetDisplayValue(f.module), 0.5f);
}

TEST(ControlPosition, ButtonModes) {
  TControl trigger(types::kButton);
  SetControlMode(trigger.module, 1);
  SetPosition(trigger.module, 100);
  SetPosition(trigger.module, 0);
  EXPECT_EQ(trigger.Sent(), std::vector<float>{1.0f});
  EXPECT_EQ(trigger.mem->mpValues[0], 0.0f);  // released silently
  EXPECT_EQ(GetPosition(trigger.module), 0);

  // Creating a control clears the shared log, so the checks on the trigger button have to come
  // before this line.
  TControl toggle(types::kButton);
  SetControlMode(toggle.module, 3);
  SetPosition(toggle.module, 63);  // ignored
  EXPECT_TRUE(toggle.Sent().empty());
  // In this mode each position of 64 or more flips the value, even when the position repeats, so
  // two equal calls send 1 and then 0.
  SetPosition(toggle.module, 64);
  SetPosition(toggle.module, 64);
  EXPECT_EQ(toggle.Sent(), (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(MovePosition(toggle.module, 1), 64);
}

// The entries run opposite to the inputs: the last entry, 3, plays input 0, and the other three
// ports are marked unused.
TEST(ControlPosition, SwitchPlaysTheInputOfItsEntry) {
  TControl sw(types::kAudioSwitch4, 0);
  TInPort* ports[4];
  for (int k = 0; k < 4; ++k) {
    ports[k] = new TInPort(&sw.module);
    sw.module.mpInPorts[k] = ports[k];
  }
  sw.module.mNumInPorts = 4;
  SetPosition(sw.module, 7);  // clamped to the last entry: input 0
  EXPECT_EQ(GetPosition(sw.module), 3);
  EXPECT_FALSE(ports[0]->IsUnused());
  for (int k = 1; k < 4; ++k) EXPECT_TRUE(ports[k]->IsUnused()) << k;
  // The test made these ports itself, so it deletes them and clears the module's slots and count
  // before the module is destroyed.
  for (TInPort*& p : ports) {
    delete p;
    p = nullptr;
  }
  for (int k = 0; k < 4; ++k) sw.module.mpInPorts[k] = nullptr;
  sw.module.mNumInPorts = 0;
}

TEST(ControlPosition, MidiValueOfAPositionStaysInRangeWhateverTheStoredResolution) {
  struct Case {
    int position, resolution, midi;
  };
  const Case cases[] = {{0, 127, 0},  {127, 127, 127}, {500, 1000, 63}, {2000, 1000, 127},
                        {5, 0, 0},    {5, -3, 0},      {INT32_MAX, 1, 127}};
  for (const Case& c : cases)
    EXPECT_EQ(PositionMidiValue(c.position, c.resolution), c.midi) << c.position << " / " << c.resolution;
}

TEST(ControlPosition, XYSecondAxis) {
  TControl xy(types::kXY, 3);
  SetRangeMinY(xy.module, -1.0f);
  SetPositionY(xy.module, 127);
  // The -1 was sent by the new minimum, since the axis stood at its low end; the 1 came from the
  // move to 127.
  EXPECT_EQ(xy.Sent(1), (std::vector<float>{-1.0f, 1.0f}));
  EXPECT_EQ(GetDisplayValueY(xy.module), 1.0f);
  EXPECT_EQ(SetResolutionY(xy.module, 0), 1);
}

}  // namespace

namespace {

TEST(TableOutput, SendsTheTableSizeInItsUnits) {
  TControl t(types::kEventTable, 3, 1, 9);
  UpdateTableOutput(t.module);  // no table: nothing
  EXPECT_TRUE(t.Sent(0).empty());
  auto* table = new TRealArray;
  table->AttachTo(&t.module);
  ASSERT_TRUE(table->Resize(8, 4));
  UpdateTableOutput(t.module);
  EXPECT_EQ(t.Sent(0), std::vector<float>{8.0f});
  EXPECT_EQ(t.Sent(1), std::vector<float>{4.0f});
  EXPECT_EQ(t.mem->mpValues[3], 1.0f);
  // After a rate change they go out again with everything else that holds a value.
  TEventBench::sLog.clear();
  // The size has not changed, yet it must be sent again.
  ResendValue(t.module);
  EXPECT_EQ(t.Sent(0), std::vector<float>{8.0f});
  EXPECT_EQ(t.Sent(1), std::vector<float>{4.0f});
  // Detached first, so the module holds no pointer to the table once the tables are released.
  t.module.mpTable.store(nullptr);
  ReleaseAllTables();
}

}  // namespace
