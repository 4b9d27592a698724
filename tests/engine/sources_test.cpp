// Source modules at run time: what MIDI and the model's resend make them send.
#include <gtest/gtest.h>

#include "controlfixture.h"
#include "engine/sources.h"
#include "model/modules/instr.h"

#include <algorithm>

using namespace qv;
using namespace qv::test;

namespace {

TEST(PitchBend, CentreIsExactlyZeroAndTheEndsAreTheRange) {
  TControl bend(types::kPitchBend, 1);
  bend.mem->mMin = -2.0f;
  bend.mem->mMax = 2.0f;
  // The two bytes form one position, msb + lsb / 128, measured from 64. {64, 32} is 32.5, which
  // lies 31.5 below the centre, and 31.5 / 64 of the range of 2 gives -31.5 / 32. The upper half
  // has only 63 steps, so msb 127 already means the full range and its lsb adds nothing.
  struct {
    int lsb, msb;
    float value;
  } const cases[] = {{0, 64, 0.0f}, {0, 0, -2.0f}, {0, 127, 2.0f}, {99, 127, 2.0f}, {64, 32, -1.0f * 31.5f / 32.0f}};
  for (const auto& c : cases) {
    MidiSource_PitchBend(bend.mem, c.lsb, c.msb, 0, 0);
    EXPECT_FLOAT_EQ(bend.Sent().back(), c.value) << c.lsb << " " << c.msb;
  }
  EXPECT_EQ(bend.Sent()[0], 0.0f);
  // One step below the top: close to 2 but not yet there, so the limit does not swallow the last
  // fine steps.
  MidiSource_PitchBend(bend.mem, 127, 126, 0, 0);
  EXPECT_LT(bend.Sent().back(), 2.0f);
  EXPECT_GT(bend.Sent().back(), 1.999f);
}

TEST(MapMidiToRange, EqualInputBoundsNeverDivide) {
  TControl c(types::kOnVelocity, 1);
  // These two fields bound the input. When they coincide the map becomes a step: 0 at the bound, 1
  // above it.
  c.mem->mLow = c.mem->mResolution = 60;
  EXPECT_EQ(MapMidiToRange(c.mem, 60), 0.0f);
  EXPECT_EQ(MapMidiToRange(c.mem, 61), 1.0f);
  EXPECT_EQ(MapMidiToRangeStepped(c.mem, 60), 0.0f);
  c.mem->mLow = 0;
  c.mem->mResolution = 127;
  // The integer division gives 63, so the result is just under one half.
  EXPECT_FLOAT_EQ(MapMidiToRange(c.mem, 127 / 2), 63.0f / 127.0f);
}

TEST(GateSource, MonoGateClosesOnlyForTheVoiceThatOpenedIt) {
  TControl gate(types::kGate, 1, 1);
  MidiSource_Gate(gate.mem, 60, 127, 3, 0);
  MidiSource_Gate(gate.mem, 62, 127, 5, 0);  // a later note takes the gate over
  // A velocity of 0 or below is a release. Voice 3 lost the gate to voice 5, so its release must
  // not cut off the note still held.
  MidiSource_Gate(gate.mem, 60, -20, 3, 0);  // ignored
  EXPECT_EQ(gate.Sent(), (std::vector<float>{1.0f, 1.0f}));
  MidiSource_Gate(gate.mem, 62, 0, 5, 0);
  EXPECT_EQ(gate.Sent().back(), 0.0f);
}

TEST(GateSource, SingleTriggerGateOpensOnceUntilItsVoiceReleases) {
  TControl st(types::kSTGate, 1, 1);
  // Slot 1 names the voice that holds the gate, and -1 means none. A 0 would name voice 0 as the
  // holder before any note.
  st.mem->mpValues[1] = -1.0f;
  MidiSource_STGate(st.mem, 60, 127, 0, 0);
  MidiSource_STGate(st.mem, 62, 127, 1, 0);  // legato: no new gate, voice 1 holds it now
  MidiSource_STGate(st.mem, 60, 0, 0, 0);    // not the holder
  EXPECT_EQ(st.Sent(), std::vector<float>{1.0f});
  MidiSource_STGate(st.mem, 62, 0, 1, 0);
  EXPECT_EQ(st.Sent().back(), 0.0f);
  // Once the holder has released, the next note opens the gate anew.
  MidiSource_STGate(st.mem, 64, 127, 2, 0);
  EXPECT_EQ(st.Sent().back(), 1.0f);
}

TEST(ControllerSource, SoftTakeoverWaitsUntilTheControllerCrossesThePosition) {
  TControl cc(types::kController, 1);
  cc.mem->mMidiNumber = 7;
  cc.mem->mSoftTakeover = 1;
  cc.mem->mPosition = 64;
  // All four values stay below the position 64, so the controller has not met it yet and nothing
  // is sent. The step from 60 to 70 passes it and takes over.
  for (int x : {10, 20, 30, 60}) MidiSource_Controller(cc.mem, 7, x, 0, 0);
  MidiSource_Controller(cc.mem, 8, 100, 0, 0);  // another controller
  EXPECT_TRUE(cc.Sent().empty());
  MidiSource_Controller(cc.mem, 7, 70, 0, 0);
  ASSERT_EQ(cc.Sent().size(), 1u);
  EXPECT_EQ(cc.mem->mPosition, 70);
}

TEST(SourceResend, VoiceInfoNumbersTheVoices) {
  TControl info(types::kVoiceInfo, 4, 8);
  SendCurrentValue(info.module);
  // The numbers sent start at 1 while the voice indices start at 0; output 1 tells all voices the
  // total.
  EXPECT_EQ(info.Sent(0), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(info.Voices(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(info.Sent(1), std::vector<float>(8, 8.0f));
}

TEST(SourceResend, PolyNoteSourceResendsEachVoicesOwnValue) {
  TControl pitch(types::kNotePitch, 1, 4);
  // With an upper end of 127 the note number comes out unscaled, so the sent values can be read as
  // notes.
  pitch.mem->mMax = 127.0f;
  for (int v = 0; v < 4; ++v) MidiSource_NotePitch(pitch.mem, 60 + v, 100, v, 0);
  // Drops what the notes themselves sent, leaving only the resend.
  TEventBench::sLog.clear();
  SendCurrentValue(pitch.module);
  EXPECT_EQ(pitch.Sent(), (std::vector<float>{60, 61, 62, 63}));
  EXPECT_EQ(pitch.Voices(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(SourceResend, TransportStartSendsTheGateAndTheReset) {
  TControl start(types::kStart, 2);
  start.mem->mMin = 1.0f;
  SendTransportEvent(start.mem, 1);
  // Stopping closes the gate but sends no second reset, and the reset's slot is back at 0 although
  // its last event was 1.
  SendTransportEvent(start.mem, 0);
  EXPECT_EQ(start.Sent(0), (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(start.Sent(1), std::vector<float>{1.0f});
  EXPECT_EQ(start.mem->mpValues[1], 0.0f);
}

// A note on an instrument reaches the Gate, Note Pitch and On Velocity sources of every voice it
// plays (here two unison voices), voice by voice.
TEST(InstrumentNotes, ReachGatePitchAndVelocityOfEveryVoice) {
  // Must come before the note: it puts in place the routines through which an instrument reaches
  // its sources.
  InstallSourceRoutines();
  TInstr instr(nullptr, nullptr);
  instr.SetVoices(4, 2, 1);
  instr.SetUnisonSpread(0.5f);
  TControl gate(types::kGate, 1, 4), pitch(types::kNotePitch, 1, 4),
      velocity(types::kOnVelocity, 1, 4);
  pitch.mem->mMax = 127.0f;
  for (TControl* source : {&gate, &pitch, &velocity}) {
    source->mem->mpInstr = &instr;
    // Registering lets the instrument find the source, while the pointer set above leads the
    // source back to its instrument.
    instr.RegisterSourceModule(kInPlace, &source->module);
  }
  TEventBench::sLog.clear();
  instr.NoteOn(0, 60, 127);
  ASSERT_EQ(gate.Voices().size(), 2u);
  EXPECT_EQ(gate.Sent(), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(velocity.Sent(), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(pitch.Voices(), gate.Voices());
  EXPECT_EQ(velocity.Voices(), gate.Voices());
  EXPECT_NE(gate.Voices()[0], gate.Voices()[1]);
  std::vector<float> pitches = pitch.Sent();
  // Which of the two voices gets the spread is left open, so the pitches are compared in sorted
  // order.
  std::sort(pitches.begin(), pitches.end());
  EXPECT_EQ(pitches, (std::vector<float>{60.0f, 60.5f}));  // the unison copy sits one spread above
  TEventBench::sLog.clear();
  instr.NoteOff(0, 60, -64);
  EXPECT_EQ(gate.Sent(), (std::vector<float>{0.0f, 0.0f}));
  // The controls are destroyed before the instrument, which was declared first, so their blocks
  // are taken off its lists while they still exist.
  for (TControl* source : {&gate, &pitch, &velocity}) instr.RemoveSourceBlock(kInPlace, source->mem);
}

}  // namespace
