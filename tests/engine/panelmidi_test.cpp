// Panel controls played by MIDI and set from stored values.
#include <gtest/gtest.h>

#include <memory>

#include "controlfixture.h"
#include "engine/controls.h"
#include "engine/panelmidi.h"
#include "model/modules/port.h"

using namespace qv;
using namespace qv::test;

namespace {

// A switch module with n input ports.
struct TSwitch : TControl {
  // The module gets plain pointers to the ports, while the vector owns them. The type is the
  // four-input switch whatever n is; mNumInPorts says how many ports count.
  explicit TSwitch(int n) : TControl(types::kAudioSwitch4, 0) {
    for (int k = 0; k < n; ++k) {
      ports.push_back(std::make_unique<TInPort>(&module));
      module.mpInPorts[k] = ports.back().get();
    }
    module.mNumInPorts = n;
  }
  // The ports are destroyed before the base's module, so the pointers are cleared here first;
  // otherwise the module would be torn down holding dangling ones.
  ~TSwitch() {
    for (int k = 0; k < module.mNumInPorts; ++k) module.mpInPorts[k] = nullptr;
    module.mNumInPorts = 0;
  }
  // One flag per port in port order, true where the switch has the port connected.
  std::vector<bool> Used() const {
    std::vector<bool> r;
    for (const auto& p : ports) r.push_back(!p->IsUnused());
    return r;
  }
  std::vector<std::unique_ptr<TInPort>> ports;
};

TEST(PanelMidi, IncrementalFaderTakes64AsThePosition) {
  TControl f(types::kFader, 1);
  f.module.mFlags |= ModFlag::Incremental;
  f.mem->mPosition = 10;
  MidiSource_Switch(f.mem, 0, 64, 0, 0);
  EXPECT_EQ(f.mem->mPosition, 64);
  // 67 is 3 above the centre, a step of 2 * 3 - 1 = 5, so 64 becomes 69.
  MidiSource_Switch(f.mem, 0, 67, 0, 0);
  EXPECT_EQ(f.mem->mPosition, 69);
  MidiSource_Switch(f.mem, 0, 0, 0, 0);  // 2 × (0 - 64) down, clamped
  EXPECT_EQ(f.mem->mPosition, 0);
  MidiSource_Switch(f.mem, 5, 64, 0, 0);  // another controller
  EXPECT_EQ(f.mem->mPosition, 0);
}

// What each controller value does to an incremental fader at position 40 of 127.
TEST(PanelMidi, IncrementalFaderStepsByWhatEachControllerValueMeans) {
  // Up to 3 away from 64 the step is 2d - 1: 66 gives +3. Further out it is 2d: 68 gives +8 and 60
  // gives -8. 64 itself sets the position, and results are held to the fader's range, so 127 would
  // reach 166 but stops at 127.
  for (auto [x, position] : {std::pair{65, 41}, {66, 43}, {67, 45}, {63, 39}, {62, 37}, {61, 35}, {64, 64},
                             {68, 48}, {70, 52}, {60, 32}, {127, 127}, {1, 0}}) {
    TControl f(types::kFader, 1);
    f.module.mFlags |= ModFlag::Incremental;
    f.mem->mPosition = 40;
    MidiSource_Switch(f.mem, 0, x, 0, 0);
    EXPECT_EQ(f.mem->mPosition, position) << x;
  }
}

TEST(PanelMidi, AbsoluteFaderWithSoftTakeoverWaitsForTheCrossing) {
  TControl f(types::kFader, 1);
  f.mem->mSoftTakeover = 1;
  f.mem->mPosition = 64;
  // The last controller value lies below the position, so values up to 40 stay on that side and
  // are ignored. The move from 40 to 70 passes 64 and takes hold, sending one event.
  f.mem->mLastMidiValue = 10;
  for (int x : {20, 30, 40}) MidiSource_Switch(f.mem, 0, x, 0, 0);
  EXPECT_TRUE(f.Sent().empty());
  EXPECT_EQ(f.mem->mPosition, 64);
  MidiSource_Switch(f.mem, 0, 70, 0, 0);
  EXPECT_EQ(f.mem->mPosition, 70);
  EXPECT_EQ(f.Sent().size(), 1u);
}

// Values from the upper half connect the single input, those from the lower half disconnect it,
// and the value reported back is 64 or 0 rather than the one received.
TEST(PanelMidi, OneInputSwitchFollowsTheControllerHalf) {
  TSwitch sw(1);
  sw.mem->mPosition = 1;
  MidiSource_Switch(sw.mem, 0, 64, 0, 0);
  EXPECT_EQ(sw.Used(), std::vector<bool>{true});
  EXPECT_EQ(SwitchMidiValue(sw.module, sw.mem->mPosition), 64);
  MidiSource_Switch(sw.mem, 0, 10, 0, 0);
  EXPECT_EQ(sw.Used(), std::vector<bool>{false});
  EXPECT_EQ(SwitchMidiValue(sw.module, sw.mem->mPosition), 0);
}

TEST(PanelMidi, StoredEntryOfAFourInputSwitch) {
  TSwitch sw(4);
  sw.module.mFlags |= ModFlag::PanelToMidi;
  SetControlPositionFromMidi(sw.mem, 2);
  EXPECT_EQ(sw.mem->mPosition, 2);
  // Position 2 connects the port with index 1: the position is not the port index.
  EXPECT_EQ(sw.Used(), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(SwitchMidiValue(sw.module, 2), 64);
  // An entry past the end is held to the last position, 3.
  SetControlPositionFromMidi(sw.mem, 9);
  EXPECT_EQ(sw.mem->mPosition, 3);
}

TEST(PanelMidi, StoredFaderValueSpansTheWholeRange) {
  TControl f(types::kFader, 1);
  // Stored values have 127000 as full scale, which lands on position 127 and sends the fader's
  // maximum.
  SetControlPositionFromMidi(f.mem, 127000);
  EXPECT_EQ(f.mem->mPosition, 127);
  EXPECT_EQ(f.Sent(), std::vector<float>{1.0f});
}

TEST(PanelMidi, DamagedStoredFaderValueKeepsThePositionInRange) {
  TControl f(types::kFader, 1);
  // Value times resolution is about 4.6e18 here, far beyond 32 bits, and the position must still
  // end at the resolution instead of wrapping round.
  f.mem->mResolution = INT32_MAX;
  SetControlPositionFromMidi(f.mem, INT32_MAX);
  EXPECT_EQ(f.mem->mPosition, INT32_MAX);
  SetControlPositionFromMidi(f.mem, -5);
  EXPECT_EQ(f.mem->mPosition, 0);
}

// The release puts the minimum back into the stored value without sending it, and leaves the
// position at 127.
TEST(PanelMidi, TriggerButtonReleasedByMidiSendsNothing) {
  TControl b(types::kButton, 1);
  b.module.mControlMode = 1;
  b.mem->mMin = -1.0f;
  MidiSource_Switch(b.mem, 0, 127, 0, 0);
  MidiSource_Switch(b.mem, 0, 0, 0, 0);
  EXPECT_EQ(b.Sent(), std::vector<float>{1.0f});
  EXPECT_EQ(b.mem->mpValues[0], -1.0f);
  EXPECT_EQ(b.mem->mPosition, 127);
}

TEST(PanelMidi, ToggleButtonFollowsNotesOnAndOff) {
  TControl b(types::kButton, 1);
  b.module.mControlMode = 3;
  b.module.mFlags |= 2u << ModFlag::MidiKindShift;
  MidiSource_Switch(b.mem, 0, 5, 0, 0);  // any note-on counts as 64
  MidiSource_Switch(b.mem, 0, 9, 0, 0);
  // A negative value is a note-off. Each note-on flips the button, so the two before it send 1 and
  // 0, and the note-off adds nothing.
  MidiSource_Switch(b.mem, 0, -3, 0, 0);
  EXPECT_EQ(b.Sent(), (std::vector<float>{1.0f, 0.0f}));
}

}  // namespace
