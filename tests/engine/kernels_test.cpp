// Every family's poly kernel computes, voice by voice, exactly what its mono kernel computes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/kernels.h"
#include "kernel_fixture.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kInputs = 9, kValues = 20, kVoices = 5, kSamples = 400;

// Inputs that cross zero (sync), go negative (through-zero FM) and differ per voice and input.
float InputAt(int input, int voice, int t) {
  return 0.9f * std::sin(0.05f * float(input + 1) * float(t) + float(voice + input));
}

// Start state: an increment or frequency in slot 0, assorted values in the other slots.
float StartSlot(int slot, int voice) {
  if (slot == 0) return 0.02f + 0.013f * float(voice);
  return 0.1f * float((slot * 7 + voice * 3) % 11) - 0.5f;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectPolyMatchesMono(const TKernelEntry& e, float rateFactor) {
  TBlock poly(kInputs, kValues, kVoices, rateFactor);
  std::unique_ptr<TBlock> mono[kVoices];
  for (int v = 0; v < kVoices; ++v) {
    mono[v] = std::make_unique<TBlock>(kInputs, kValues, 1, rateFactor);
    for (int s = 0; s < kValues; ++s) mono[v]->Slot(s) = poly.Slot(s, v) = StartSlot(s, v);
  }
  for (int t = 0; t < kSamples; ++t) {
    for (int v = 0; v < kVoices; ++v)
      for (int i = 0; i < kInputs; ++i) {
        mono[v]->SetInput(i, InputAt(i, v, t));
        poly.SetInput(i, v, InputAt(i, v, t));
      }
    e.poly(poly.mem);
    for (int v = 0; v < kVoices; ++v) {
      e.mono(mono[v]->mem);
      for (int s = 0; s < kValues; ++s)
        if (!SameBits(mono[v]->Slot(s), poly.Slot(s, v))) {
          ADD_FAILURE() << "type " << e.type << " sample " << t << " voice " << v << " slot " << s
                        << ": mono " << mono[v]->Slot(s) << ", poly " << poly.Slot(s, v);
          return;
        }
    }
  }
}

struct TFamily {
  const char* name;
  std::span<const TKernelEntry> (*kernels)();
};

class PolyKernels : public ::testing::TestWithParam<TFamily> {};

TEST_P(PolyKernels, EveryVoiceMatchesTheMonoKernel) {
  for (const TKernelEntry& e : GetParam().kernels()) {
    ExpectPolyMatchesMono(e, 1.0f / 64.0f);
    ExpectPolyMatchesMono(e, 1.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, PolyKernels,
                         ::testing::Values(TFamily{"Mixers", MixerKernels},
                                           TFamily{"Oscillators", OscillatorKernels},
                                           TFamily{"Pulses", PulseKernels},
                                           TFamily{"Sequencers", SequencerKernels}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FamilyTables, AnswerOwnTypesAndIdsOnly) {
  EXPECT_NE(FamilyAudioFkt(41, false), nullptr);
  EXPECT_NE(FamilyAudioFkt(41, true), FamilyAudioFkt(41, false));
  EXPECT_EQ(FamilyAudioFkt(0, false), nullptr);  // arithmetic belongs elsewhere
  EXPECT_EQ(FamilyAudioFkt(230, true), nullptr);
  EXPECT_NE(FamilyMonoEventFkt(43), nullptr);
  EXPECT_EQ(FamilyMonoEventFkt(3), nullptr);
}

}  // namespace
