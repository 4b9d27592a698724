// Every family's poly kernel computes, voice by voice, exactly what its mono kernel computes; so do
// four mono blocks of a vector kernel in one step, block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/kernels.h"
#include "engine/polyevent.h"
#include "filtertest.h"
#include "kernel_fixture.h"
#include "model/catalogue/catalogue.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kInputs = 9, kValues = 20, kPolyVoices = 5, kSamples = 400;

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

// Events a family's test sends to each mono voice before sample t; true when it sent any, and the
// voice's state is then copied into the poly block.
using TEvents = bool (*)(TBlock& mono, TModuleType type, int voice, int t);

bool NoEvents(TBlock&, TModuleType, int, int) { return false; }

// A poly block's voices share the block's random register and draw from it in voice order, so the
// mono runs hand one register on from voice to voice.
void ExpectPolyMatchesMono(const TKernelEntry& e, float rateFactor, TEvents events) {
  TBlock poly(kInputs, kValues, kPolyVoices, rateFactor, 1);
  poly.mem->mPosition = std::int32_t(kRandomSeed);
  std::int32_t monoRegister = poly.mem->mPosition;
  std::unique_ptr<TBlock> mono[kPolyVoices];
  for (int v = 0; v < kPolyVoices; ++v) {
    mono[v] = std::make_unique<TBlock>(kInputs, kValues, 1, rateFactor, 1);
    for (int s = 0; s < kValues; ++s) mono[v]->Slot(s) = poly.Slot(s, v) = StartSlot(s, v);
  }
  for (int t = 0; t < kSamples; ++t) {
    for (int v = 0; v < kPolyVoices; ++v)
      if (events(*mono[v], e.type, v, t))
        for (int s = 0; s < kValues; ++s) poly.Slot(s, v) = mono[v]->Slot(s);
    for (int v = 0; v < kPolyVoices; ++v)
      for (int i = 0; i < kInputs; ++i) {
        mono[v]->SetInput(i, InputAt(i, v, t));
        poly.SetInput(i, v, InputAt(i, v, t));
      }
    e.poly(poly.mem);
    for (int v = 0; v < kPolyVoices; ++v) {
      mono[v]->mem->mPosition = monoRegister;
      e.mono(mono[v]->mem);
      monoRegister = mono[v]->mem->mPosition;
      for (int s = 0; s < kValues; ++s)
        if (!SameBits(mono[v]->Slot(s), poly.Slot(s, v))) {
          ADD_FAILURE() << "type " << e.type << " sample " << t << " voice " << v << " slot " << s
                        << ": mono " << mono[v]->Slot(s) << ", poly " << poly.Slot(s, v);
          return;
        }
    }
    ASSERT_EQ(poly.mem->mPosition, monoRegister) << "type " << e.type << " sample " << t;
  }
}

// Four mono blocks in a run's one vector step against the same four blocks one by one; every other
// block at half the rate factor, as blocks of one kernel in a run may run at different rates.
void ExpectQuadMatchesMono(const TKernelEntry& e, float rateFactor, TEvents events) {
  constexpr int kQuad = 4;
  std::unique_ptr<TBlock> quad[kQuad], mono[kQuad];
  TKernelLink links[kQuad + 1] = {};
  for (int v = 0; v < kQuad; ++v) {
    const float rate = v % 2 ? rateFactor / 2.0f : rateFactor;
    quad[v] = std::make_unique<TBlock>(kInputs, kValues, 1, rate, 1);
    mono[v] = std::make_unique<TBlock>(kInputs, kValues, 1, rate, 1);
    for (int s = 0; s < kValues; ++s) quad[v]->Slot(s) = mono[v]->Slot(s) = StartSlot(s, v);
    links[v] = {e.monoQuad, quad[v]->mem, quad[v]->mem->mppInputs, quad[v]->mem->mpValues};
  }
  links[kQuad].fkt = EndOfRun;
  for (int t = 0; t < kSamples; ++t) {
    for (int v = 0; v < kQuad; ++v) {
      events(*quad[v], e.type, v, t);
      events(*mono[v], e.type, v, t);
      for (int i = 0; i < kInputs; ++i) {
        quad[v]->SetInput(i, InputAt(i, v, t));
        mono[v]->SetInput(i, InputAt(i, v, t));
      }
    }
    e.monoQuad(links);
    for (int v = 0; v < kQuad; ++v) {
      e.mono(mono[v]->mem);
      for (int s = 0; s < kValues; ++s)
        if (!SameBits(mono[v]->Slot(s), quad[v]->Slot(s))) {
          ADD_FAILURE() << "type " << e.type << " sample " << t << " block " << v << " slot " << s
                        << ": one by one " << mono[v]->Slot(s) << ", in one step " << quad[v]->Slot(s);
          return;
        }
    }
  }
}

// Gate envelopes: times, sustain and break point first, then gate on, off and on again.
bool GateEvents(TBlock& b, TModuleType type, int voice, int t) {
  const bool breakPoint = type == types::kAdbdrEnv || type == types::kDbdrEnv || type == types::kAdbdsrEnv ||
                          type == types::kDbdsrEnv;
  b.SetType(type);
  const int gate = breakPoint ? 64 : 226;
  if (t == 0) {
    for (int id : {227, 67}) b.Event(id, 10.0f + float(voice));
    for (int id : {228, 68, 229, 70, 69}) b.Event(id, 20.0f + 2.0f * float(voice));
    for (int id : {230, 71}) b.Event(id, 0.3f);
    b.Event(72, 0.6f);
    b.Event(gate, 0.5f + 0.1f * float(voice));
    return true;
  }
  if (t == 150 || t == 250) {
    b.Event(gate, t == 150 ? 0.0f : 0.3f);
    return true;
  }
  return false;
}

// Trigger and ramp envelopes: times and levels, and gates for the ramp envelopes.
bool TriggerEvents(TBlock& b, TModuleType, int voice, int t) {
  if (t == 0) {
    b.Event(66, 10.0f + float(voice));
    for (int id : {67, 68, 70, 73, 74, 75, 76, 77, 78}) b.Event(id, 5.0f + 2.0f * float(voice));
    for (int id = 79; id <= 83; ++id) b.Event(id, 0.2f * float(id - 78));
  }
  if (t == 0 || t == 120 || t == 300) {
    b.Event(65, t == 120 ? 0.0f : 0.8f);
    return true;
  }
  return false;
}

// Time processors: counters and flags from 0, click rates and release times from their events, and
// events for the event delay and the integrator during the run.
bool TimeEvents(TBlock& b, TModuleType type, int voice, int t) {
  auto event = [&](int id, float x) { GetEventFkt(1, id)(b.mem, 0, x); };
  const bool delayed = type == types::kEventDelay && (t == 0 || t == 120 || t == 130 || t == 300);
  if (t == 0) {
    for (auto [counterType, slot] : {std::pair{types::kDivider, 3}, {types::kDivider, 4}, {types::kGeiger, 0},
                                          {types::kAToETrig, 1}, {types::kAToGate, 1}})
      if (type == counterType) b.Slot(slot) = 0.0f;
    if (type == types::kGeiger) {
      event(219, -40.0f + 10.0f * float(voice));
      event(220, 0.25f * float(voice));
    }
    if (type == types::kPeakDetect) event(68, 10.0f + 5.0f * float(voice));
  }
  if (delayed) event(61, 0.01f * float(t) + float(voice));
  if (type == types::kIntegrator && t == 200) event(59, 0.5f);
  return t == 0 || delayed || t == 200;
}

// Filters and equalisers: cutoff, resonance and boost per voice, at the start and again later.
bool FilterEvents(TBlock& b, TModuleType type, int voice, int t) {
  if (t != 0 && t != 200) return false;
  const float later = t == 0 ? 0.0f : 1.0f;
  for (const TInPinDescriptor& pin : GetModuleDescriptor(type.category, type.number)->inputs) {
    if (!IsEventPin(pin.kind)) continue;
    const std::string_view label = pin.label;
    const float x = label == "P"     ? 5.0f + 6.0f * float(voice) + 3.0f * later
                    : label == "Res" ? 0.25f * float(voice) + 0.1f * later
                                     : 6.0f * float(voice) - 12.0f;
    Send(b, pin.id, x);
  }
  return true;
}

struct TFamilyWithEvents {
  const char* name;
  std::span<const TKernelEntry> (*kernels)();
  TEvents events = NoEvents;
};

class PolyKernels : public ::testing::TestWithParam<TFamilyWithEvents> {};

TEST_P(PolyKernels, EveryVoiceMatchesTheMonoKernel) {
  for (const TKernelEntry& e : GetParam().kernels()) {
    if (!e.poly) continue;  // a type whose blocks always have one voice
    ExpectPolyMatchesMono(e, 1.0f / 64.0f, GetParam().events);
    ExpectPolyMatchesMono(e, 1.0f, GetParam().events);
  }
}

TEST_P(PolyKernels, FourMonoBlocksInOneVectorStepMatchTheMonoKernel) {
  for (const TKernelEntry& e : GetParam().kernels()) {
    if (!e.monoQuad) continue;  // no vector form
    ExpectQuadMatchesMono(e, 1.0f / 64.0f, GetParam().events);
    ExpectQuadMatchesMono(e, 1.0f, GetParam().events);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, PolyKernels,
                         ::testing::Values(TFamilyWithEvents{"Mixers", MixerKernels},
                                           TFamilyWithEvents{"Oscillators", OscillatorKernels},
                                           TFamilyWithEvents{"Pulses", PulseKernels},
                                           TFamilyWithEvents{"Sequencers", SequencerKernels},
                                           TFamilyWithEvents{"Noise", NoiseKernels},
                                           TFamilyWithEvents{"GateEnvelopes", GateEnvelopeKernels, GateEvents},
                                           TFamilyWithEvents{"TriggerEnvelopes", TriggerEnvelopeKernels, TriggerEvents},
                                           TFamilyWithEvents{"TimeProcessors", TimeProcessorKernels, TimeEvents},
                                           TFamilyWithEvents{"Shapers", ShaperKernels},
                                           TFamilyWithEvents{"Clocked", ClockedKernels},
                                           TFamilyWithEvents{"Filters", FilterKernels, FilterEvents},
                                           TFamilyWithEvents{"Equalisers", EqualiserKernels, FilterEvents},
                                           TFamilyWithEvents{"Mirelo", MireloKernels, FilterEvents},
                                           TFamilyWithEvents{"Ladder", LadderKernels, FilterEvents}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FamilyTables, AnswerOwnTypesAndIdsOnly) {
  EXPECT_NE(FamilyAudioFkt(types::kMixer2, false), nullptr);
  EXPECT_NE(FamilyAudioFkt(types::kMixer2, true), FamilyAudioFkt(types::kMixer2, false));
  EXPECT_EQ(FamilyAudioFkt(types::kAdd2, false), nullptr);  // arithmetic belongs elsewhere
  const TModuleType pastTheLast{kCategoryModule, HighestTypeNumber(kCategoryModule) + 1};
  EXPECT_EQ(FamilyAudioFkt(pastTheLast, true), nullptr);
  EXPECT_NE(FamilyMonoEventFkt(43), nullptr);
  EXPECT_EQ(FamilyMonoEventFkt(3), nullptr);
}

}  // namespace
