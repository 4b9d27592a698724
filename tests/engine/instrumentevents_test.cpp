// MIDI-out, instrument-setting and panel value handlers.
#include <gtest/gtest.h>

#include <memory>

#include "kernel_fixture.h"
#include "model/allocationcount.h"
#include "model/ensemblefixture.h"
#include "model/modules/instr.h"
#include "model/modules/snapshots.h"
#include "model/recordingmidi.h"
#include "model/modules/viewparams.h"

using namespace qv;
using namespace qv::test;

namespace {

// Sends single values to event handlers by id and checks what they leave behind: messages in a
// MIDI recorder, settings and snapshots in an instrument, or the block's mPosition. Event looks up
// the handler for a one-voice block and calls it directly for voice 0. Many inputs are fractions
// or lie out of range, to show where a handler rounds, truncates, wraps or clamps.
void Event(TBlock& b, int id, float x) { GetEventFkt(1, id)(b.mem, 0, x); }

// A MIDI-out block of range 0 .. 1 in the top instrument of an ensemble whose MIDI is recorded.
class MidiOut : public ::testing::Test {
 protected:
  // The factory must be set before the ensemble is built, since the recorder comes from it. It is
  // reset straight after, so that ensembles built later do not replace sMidi.
  MidiOut() {
    SetMidiInOutFactory([](TEnsemble&) -> IMidiInOut* { return sMidi = new TRecordingMidi; });
    f = std::make_unique<TEnsembleFixture>();
    SetMidiInOutFactory(nullptr);
    f->driver->running = false;  // the test thread owns the instruments
    b.module.mpEnsemble = f->ensemble.get();
    b.mem->mpInstr = f->ensemble->GetTopModule()->mpInstr->EngineInstr();
    b.mem->mMidiNumber = 7;
  }
  std::vector<std::pair<int, uint32_t>>& Sent() { return sMidi->sent; }

  static inline TRecordingMidi* sMidi = nullptr;
  std::unique_ptr<TEnsembleFixture> f;
  // Declared after f so that it is destroyed first, while the ensemble and instrument it points to
  // still exist.
  TBlock b{1, 1, 1};
};

TEST_F(MidiOut, ScalesOverTheRangeRoundingToSevenBits) {
  Event(b, 123, 0.5f);    // 63.5 + 0.5
  Event(b, 127, 2.0f);    // held at 127
  Event(b, 128, -1.0f);   // and at 0
  Event(b, 124, 0.25f);
  using TSent = std::pair<int, uint32_t>;
  // The status byte is the lowest: 0x4007B0 is B0, controller 7, value 64. In the last message
  // 0.25 × 127 = 31.75 is rounded to 32, or 0x20.
  EXPECT_EQ(Sent(), (std::vector<TSent>{{0, 0x4007B0}, {0, 0x7FC0}, {0, 0x00D0}, {0, 0x2007A0}}));
}

TEST_F(MidiOut, PitchBendTruncatesFourteenBits) {
  b.mem->mMin = -1.0f;
  for (float x : {0.0f, 1.0f, -2.0f, 5.0f}) Event(b, 126, x);
  using TSent = std::pair<int, uint32_t>;
  // 0 is the middle of -1 .. 1: 8191.5 of 16383, cut to 8191, whose low and high seven bits are 7F
  // and 3F. Rounding up to 8192 would send 00 and 40.
  EXPECT_EQ(Sent(), (std::vector<TSent>{{0, 0x3F7FE0}, {0, 0x7F7FE0}, {0, 0x0000E0}, {0, 0x7F7FE0}}));
}

TEST_F(MidiOut, NothingWithARangeOfNoWidthOrWhileValuesAreRestored) {
  {
    TRestoringValues restoring;
    Event(b, 123, 0.5f);
  }
  // The range now has no width to divide by. The check at the end covers this case and the
  // restoring one together.
  b.mem->mMax = b.mem->mMin;
  for (int id : {123, 124, 126, 127, 128}) Event(b, id, 0.5f);
  EXPECT_TRUE(Sent().empty());
}

// An instrument of its own for the settings: none of them allocates.
struct TInstrumentBlock : TBlock {
  TInstrumentBlock() : TBlock(1, 1, 1) { mem->mpInstr = &instr; }
  TInstr instr{nullptr, nullptr};
};

TEST(InstrumentEvents, SettingsReachTheInstrumentWithoutAllocating) {
  TInstrumentBlock b;
  TCountAllocations count;
  Event(b, 245, 5.7f);
  Event(b, 246, 16.0f);
  Event(b, 163, 36.0f);
  Event(b, 162, 96.9f);
  Event(b, 161, -2.5f);
  Event(b, 160, 0.3f);
  Event(b, 159, -0.25f);
  Event(b, 158, 42.0f);
  Event(b, 166, -7.0f);
  Event(b, 167, -9.9f);
  Event(b, 221, 3.0f);
  // Read before the checks on the instrument, so that the count covers the handlers' work alone.
  EXPECT_EQ(count.Allocations(), 0);
  EXPECT_EQ(b.instr.GetReceiveChannel(), 5);
  EXPECT_EQ(b.instr.GetSendChannel(), 16);
  EXPECT_EQ(b.instr.GetLowNote(), 36);
  EXPECT_EQ(b.instr.GetHighNote(), 96);
  // Truncation goes toward zero: -2.5 becomes -2, where rounding down would give -3.
  EXPECT_EQ(b.instr.GetNoteShift(), -2);
  EXPECT_EQ(b.instr.GetUnisonSpread(), 0.3f);
  EXPECT_EQ(b.instr.GetTune(), -0.25f);
  EXPECT_EQ(b.instr.GetEventWord(0), 42);
  EXPECT_EQ(b.instr.GetEventWord(1), -7);
  EXPECT_EQ(b.instr.GetEventWord(2), -9);
  EXPECT_EQ(GetEventFkt(4, 167), GetEventFkt(1, 167)) << "a poly block takes the same handler";
  EXPECT_EQ(b.instr.RandomState(), 3u ^ (3u << 9) ^ (3u << 18) ^ 0x5AA55AA5u);
}

TEST(InstrumentEvents, SnapshotsStoreRecallAndCompareTheSelectedNumberWithoutAllocating) {
  TInstrumentBlock b;
  Event(b, 244, 1.0f);
  // The event counts snapshots from 1 and the instrument from 0, so 1.0 selects number 0.
  EXPECT_EQ(b.instr.GetSnapshotNumber(), 0);
  TCountAllocations count;
  Event(b, 242, 0.0f);  // not a trigger
  EXPECT_FALSE(b.instr.IsSnapshotStored(0));
  Event(b, 242, 1.0f);
  EXPECT_TRUE(b.instr.IsSnapshotStored(0));
  const int recalls = b.instr.GetRecallCount();
  Event(b, 241, 1.0f);
  EXPECT_EQ(b.instr.GetRecallCount(), recalls + 1);
  Event(b, 243, 1.0f);
  EXPECT_TRUE(b.instr.IsCompareMode());
  Event(b, 243, 1.0f);
  EXPECT_FALSE(b.instr.IsCompareMode());
  EXPECT_EQ(count.Allocations(), 0);
  Event(b, 244, 129.0f);  // number 128: beyond the stored set
  const int before = b.instr.GetRecallCount();
  Event(b, 241, 1.0f);
  Event(b, 242, 1.0f);
  EXPECT_EQ(b.instr.GetRecallCount(), before);
  EXPECT_EQ(b.instr.LastStoredSnapshot(), 0);
}

TEST(ViewEvents, TextViewCountsRoundItsLinesAndParameterTruncates) {
  TBlock text(1, 1, 1);
  auto view = std::make_unique<TTextCtrlViewParams>(&text.module);
  view->SetLineCount(5);
  text.module.mpViewParams = std::move(view);
  // Lines wrap in both directions: with 5 lines, -1 becomes 4, where the plain remainder would
  // stay -1, and 7.5 lands on 2.
  for (auto [x, line] : {std::pair{-1.0f, 4}, {7.5f, 2}, {4.0f, 4}, {-10.0f, 0}}) {
    Event(text, 153, x);
    EXPECT_EQ(text.mem->mPosition, line) << x;
  }
  TBlock parameter(1, 1, 1);
  Event(parameter, 240, 3.7f);
  EXPECT_EQ(parameter.mem->mPosition, 3);
}

// A fader of 127 steps: the fraction of the resolution, truncated.
TEST(ViewEvents, ControlFractionSetsThePositionItNames) {
  for (auto [x, position] : {std::pair{0.5f, 63}, {0.999f, 126}, {1.0f, 127}, {7.0f, 127}, {-0.5f, 0}}) {
    TBlock control(1, 1, 1, 0.0f, 1);
    // -1 is not an expected result, so a position of 0 shows that the handler wrote it.
    control.mem->mPosition = -1;
    Event(control, 237, x);
    EXPECT_EQ(control.mem->mPosition, position) << x;
  }
}

// An integer value (235) and a button value (236) set the position they name: the integer
// truncated, a button's 127 from 1.0 on; anything below 1.0 is 0.
TEST(ViewEvents, IntegerAndButtonValuesSetThePositionTheyName) {
  struct TCase {
    int id;
    TModuleType type;
    float x;
    int position;
  };
  const TCase cases[] = {
      {235, types::kParameter, 3.7f, 3},   {235, types::kParameter, 1.0f, 1}, {235, types::kParameter, 0.99f, 0},
      {235, types::kParameter, -2.0f, 0},  {236, types::kButton, 1.0f, 127}, {236, types::kButton, 4.0f, 127},
      {236, types::kButton, 0.99f, 0},
  };
  for (const TCase& c : cases) {
    TBlock control(1, 1, 1, 0.0f, 1);
    control.SetType(c.type);
    // Starts at -1 because 0 is itself an expected position and must come from the handler.
    control.mem->mPosition = -1;
    Event(control, c.id, c.x);
    EXPECT_EQ(control.mem->mPosition, c.position) << c.id << " with " << c.x;
  }
}

}  // namespace
