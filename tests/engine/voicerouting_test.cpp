// Voice routing: spreaders, combiners and the modules that pick one voice.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/polyevent.h"
#include "eventtest.h"
#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

// Three voices leave one spare lane in their group: it is no voice and neither read nor written.
TEST(VoiceRouting, SpreaderAndCombinerKeepToTheVoices) {
  TBlock spread(1, 1, 3);
  spread.SetInput(0, 0, 0.7f);
  // A marker in the spare lane; writing a whole group of four would overwrite it.
  spread.Slot(0, 3) = 9.0f;
  Render(spread, types::kAudioSpreader, 0, 1);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(spread.Slot(0, v), 0.7f) << v;
  EXPECT_EQ(spread.Slot(0, 3), 9.0f);

  TBlock combine(1, 1, 3);
  for (int v = 0; v < 3; ++v) combine.SetInput(0, v, 0.25f);
  // If the spare lane were added in, the sum would be 100.75.
  combine.SetInput(0, 3, 100.0f);
  EXPECT_EQ(Render(combine, types::kAudioCombiner, 0, 1)[0], 0.75f);

  TBlock four(1, 1, 4);
  // Without a voice argument the value goes to all four voices.
  four.SetInput(0, 0.25f);
  EXPECT_EQ(Render(four, types::kAudioCombiner, 0, 1)[0], 1.0f);
}

TEST(VoiceRouting, OneVoicePassesThrough) {
  for (TModuleType type : {types::kAudioSpreader, types::kAudioCombiner}) {
    TBlock b(1, 1, 1);
    b.SetInput(0, 0.4f);
    EXPECT_EQ(Render(b, type, 0, 1)[0], 0.4f) << type;
  }
  for (TModuleType type : {types::kFromVoice, types::kToVoice})
    for (auto [v, out] : {std::pair{1.0f, 0.4f}, {1.9f, 0.4f}, {0.9f, 0.0f}, {2.0f, 0.0f}, {NAN, 0.0f}}) {
      // V counts voices from 1 and loses its fraction: 1.9 names voice 1, while 0.9 becomes 0 and
      // names none. With no voice named, NaN included, the output is 0.
      TBlock b(2, 1, 1);
      b.SetInput(0, v);
      b.SetInput(1, 0.4f);
      EXPECT_EQ(Render(b, type, 0, 1)[0], out) << type << " V " << v;
    }
}

TEST(VoiceRouting, PolyPickersTakeTheNamedVoice) {
  // The second number is the voice index from 0, or -1 where V names none of the five voices.
  for (auto [v, voice] : {std::pair{3.0f, 2}, {1.5f, 0}, {0.0f, -1}, {6.0f, -1}, {-2.0f, -1}, {NAN, -1}}) {
    TBlock from(2, 1, 5);
    from.SetInput(0, v);
    // A different value in each voice shows which one was picked.
    for (int i = 0; i < 5; ++i) from.SetInput(1, i, 0.1f * float(i + 1));
    EXPECT_FLOAT_EQ(Render(from, types::kFromVoice, 0, 1)[0], voice < 0 ? 0.0f : 0.1f * float(voice + 1)) << v;

    TBlock to(2, 1, 5);
    to.SetInput(0, v);
    to.SetInput(1, 0.4f);
    Render(to, types::kToVoice, 0, 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(to.Slot(0, i), i == voice ? 0.4f : 0.0f) << v << " voice " << i;
  }
}

// A one-voice "{" sends an event on for the voice it arrived for; inactive targets get nothing.
TEST(VoiceRouting, MonoEventSpreaderKeepsTheVoice) {
  TEventBench bench;
  TEventBench::sLog.clear();
  TMem* spreader = bench.Block(1, 1);
  TMem* target = bench.Capture(spreader, 0, 4);
  TMem* inactive = bench.Capture(spreader, 0, 4);
  // Connected just like the first target, so only its state can keep it out of the log.
  inactive->mpMod->SetInactive();
  // The voice number 2 lies beyond the spreader's single voice. It is passed on to the target,
  // while the value is stored in voice 0.
  GetEventFkt(1, 231)(spreader, 2, 0.6f);
  EXPECT_EQ(TEventBench::sLog, (std::vector<TReceived>{{target, 2, 0.6f}}));
  EXPECT_EQ(spreader->Value(0, 0), 0.6f);
}

TEST(VoiceRouting, EventToVoiceTruncatesVAndSkipsSmallerTargets) {
  TEventBench bench;
  // The voice is V - 1 cut toward zero, so 0.5 gives -0.5 and still reaches voice 0, unlike in the
  // signal modules above. Only V = 0 gives -1 and sends nothing.
  for (auto [v, voice] : {std::pair{0.5f, 0}, {1.0f, 0}, {3.2f, 2}, {4.0f, 3}, {0.0f, -1}}) {
    TEventBench::sLog.clear();
    TBlock to(1, 1, 1, 0.0f, 1);
    to.SetInput(0, v);
    TMem* big = bench.Capture(to.mem, 0, 4);
    TMem* small = bench.Capture(to.mem, 0, 3);
    GetEventFkt(1, 207)(to.mem, 0, 0.3f);
    std::vector<TReceived> expected;
    if (voice >= 0) expected.push_back({big, voice, 0.3f});
    // V = 4 names the voice with index 3, which the three-voice target lacks; the four-voice one
    // still gets its event.
    if (voice >= 0 && voice < 3) expected.push_back({small, voice, 0.3f});
    EXPECT_EQ(TEventBench::sLog, expected) << v;
  }
}

}  // namespace
