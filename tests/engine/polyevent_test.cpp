// The handler selector and the poly event handlers: which handler an input gets, and what one
// event does to one voice of a poly block.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/polyevent.h"
#include "engine/tables.h"
#include "eventtest.h"
#include "kernel_fixture.h"
#include "model/catalogue/catalogue.h"
#include "model/modules/instr.h"

using namespace qv;
using namespace qv::test;

namespace {

// More than one voice, so lookups take the poly path, and voice 2, the default of Event(), has
// neighbours on both sides whose slots can be checked for stray writes.
constexpr int kModuleVoices = 5;

// A poly block of one module type with capture targets on its event outputs.
struct TPolyModule : TBlock {
  // The type only labels the block: Event() looks a handler up by voice count and id alone, so
  // tests may pair an id with a different module's type as long as they ask for enough inputs,
  // values and outputs. The log is shared by all benches and emptied here, so finish checking one
  // module before building the next.
  TPolyModule(TModuleType type, int inputs, int values, int outputs, float rateFactor = 1.0f / 44100.0f)
      : TBlock(inputs, values, kModuleVoices, rateFactor, outputs) {
    SetType(type);
    TEventBench::sLog.clear();
    for (int out = 0; out < outputs; ++out) targets.push_back(bench.Capture(mem, out, kModuleVoices));
  }
  void Event(int id, float x, int voice = 2) {
    // Looked up and called directly, with no model around it. A failed ASSERT leaves only this
    // helper, so the calling test runs on.
    TEventFkt h = GetEventFkt(kModuleVoices, id);
    ASSERT_NE(h, nullptr) << id;
    h(mem, voice, x);
  }
  // What output `out` sent, in order.
  std::vector<TReceived> Sent(int out) const {
    // Filters the shared log by target pointer and keeps the order of sending across voices, so an
    // expected list also fixes which voice came first.
    std::vector<TReceived> r;
    for (const TReceived& e : TEventBench::sLog)
      if (e.target == targets[size_t(out)]) r.push_back(e);
    return r;
  }
  TEventBench bench;
  std::vector<TMem*> targets;
};

TReceived At(const TPolyModule& m, int out, int voice, float value) {
  return {m.targets[size_t(out)], voice, value};
}

TEST(EventSelector, AnswersThePolyTablesAndNothingElse) {
  // Ids 3 and 4 are two inputs of one adder. Each has to store its own operand, hence two
  // different functions.
  const TEventFkt adder = GetEventFkt(8, 3);
  EXPECT_NE(adder, nullptr);
  EXPECT_NE(adder, GetEventFkt(8, 4));
  // Null means that no poly handler exists. 63 is in the list because only the mono table serves
  // it, and -1 shows that an id below the table is answered as well.
  for (int id : {1, 2, 41, 42, 63, 104, 118, 123, 128, 153, 157, 158, 166, 190, 221, 235, 240, 246, 300, -1})
    EXPECT_EQ(GetEventFkt(8, id), nullptr) << id;
  // These ids get a callable function that stands for doing nothing, which callers must tell apart
  // from the null of an unserved id.
  for (int id : {0, 214, 215, 216, 217, 218}) EXPECT_EQ(GetEventFkt(8, id), &NullEventFkt) << id;
  const int served[] = {3,   9,   14,  17,  18,  19,  20,  33,  34,  36,  39,  40,  43,  50,  51,  52,  53, 90, 125,
                        57,  58,  59,  61,  64,  65,  66,  72,  83,  84,  86,  89,  91,  94,  95,  96,  99, 146, 147,
                        100, 103, 105, 109, 110, 116, 117, 122, 145, 206, 207, 208, 213, 219, 220, 222, 223,
                        167, 224, 225, 226, 230, 231, 232, 233, 234};
  for (int id : served) EXPECT_NE(GetEventFkt(8, id), nullptr) << id;
}

TEST(EventSelector, MonoBlocksTakeTheMonoHandlerFirstAndSampleSelectorsComeFirstOfAll) {
  EXPECT_EQ(GetEventFkt(1, 43), GetMonoEventFkt(43));
  EXPECT_EQ(GetEventFkt(1, 63), GetMonoEventFkt(63));  // mono only
  EXPECT_NE(GetEventFkt(1, 93), nullptr);              // falls through to the poly table
  EXPECT_EQ(GetEventFkt(8, 130), nullptr);
  // The second selector is the one poly blocks ask: id 3 with 8 voices gets its NullEventFkt
  // although the poly table has an adder there. The first one knows only id 130.
  SetSampleEventSelectors([](int id) { return id == 130 ? &NullEventFkt : nullptr; },
                          [](int id) { return id == 3 || id == 130 ? &NullEventFkt : nullptr; });
  EXPECT_EQ(GetEventFkt(8, 130), &NullEventFkt);
  EXPECT_EQ(GetEventFkt(8, 3), &NullEventFkt);
  EXPECT_EQ(GetEventFkt(1, 130), &NullEventFkt);
  // The selectors are global. Left installed, they would answer id 3 in the adder test below with
  // NullEventFkt, and nothing would be sent.
  SetSampleEventSelectors(nullptr, nullptr);
  EXPECT_EQ(GetEventFkt(8, 130), nullptr);
}

// Every handler stays inside the block its module's catalogue record sizes, in mono and poly blocks
// (the sanitizer build turns a slot past the record into a failure).
TEST(PolyHandlers, StayInsideTheBlocksTheirRecordsSize) {
  for (const TCatalogueEntry& entry : AllCatalogueEntries()) {
    const TModuleDescriptor& d = *entry.descriptor;
    for (int voices : {1, kModuleVoices}) {
      // One block serves all event pins of the record, so each handler also meets the state that
      // the earlier ones left. No value is compared: the test fails through the sanitizer only.
      TBlock b(d.signalSlots, d.stateWords, voices, 1.0f / 64.0f, d.eventOutputSlots);
      b.SetType({entry.category, entry.number});
      for (int i = 0; i < d.signalSlots; ++i) b.SetInput(i, 0.5f);
      for (const TInPinDescriptor& pin : d.inputs) {
        if (!IsEventPin(pin.kind)) continue;
        TEventFkt h = GetEventFkt(voices, pin.id);
        // A record may list an event pin whose id has no handler at this voice count; there is
        // nothing to run for it.
        if (!h) continue;
        SCOPED_TRACE(testing::Message() << d.name << " id " << pin.id << " voices " << voices);
        // A fraction, zero, a value well past small tables and a negative one, to push computed
        // indices towards both ends.
        for (float x : {0.7f, 0.0f, 20.0f, -3.0f})
          for (int v = 0; v < voices; ++v) h(b.mem, v, x);
      }
    }
  }
}

TEST(PolyHandlers, AdderSumsOneVoiceAndSendsToThatVoice) {
  // Voice 1 stores 0.25 and sends it, voice 2 sends 0.5 + 0, then voice 1 sends 1.0 + 0.25 = 1.25.
  // All are exact in binary, so plain equality works.
  TPolyModule add(types::kPulseSync, 0, 7, 1);
  add.Event(4, 0.25f, 1);  // Add 2 of voice 1
  add.Event(3, 0.5f, 2);   // Add 1 of voice 2: voice 1's input does not count
  add.Event(3, 1.0f, 1);
  EXPECT_EQ(add.Sent(0), (std::vector<TReceived>{At(add, 0, 1, 0.25f), At(add, 0, 2, 0.5f), At(add, 0, 1, 1.25f)}));
  // With its other operand still 0, voice 2 has the same 0.5 as operand and as sum.
  EXPECT_EQ(add.Slot(0, 2), 0.5f);
  EXPECT_EQ(add.Slot(1, 2), 0.5f);
}

// Single-output conversions: (id, input, expected output 0).
struct TConversion {
  int id;
  float x;
  float out;
};

TEST(PolyHandlers, ConversionsAvoidTheirSingularities) {
  // The reciprocal (14) and the square root (209) answer 0 where they have no result. The two
  // level conversions (102, 103) stop at -300 for zero or negative input; 10 gives 20 log10(10) =
  // 20. Pitch to frequency (101) is capped: pitch 300 would be 440 * 2^(231/12), far above the
  // limit of 2^20 = 1048576.
  const TConversion cases[] = {
      {14, 0.0f, 0.0f},    {14, 4.0f, 0.25f},        {102, 0.0f, -300.0f}, {103, -1.0f, -300.0f},
      {102, 10.0f, 20.0f}, {209, -4.0f, 0.0f},       {209, 9.0f, 3.0f},    {9, 2.0f, -2.0f},
      {100, 20.0f, 10.0f}, {101, 69.0f, 440.0f},     {101, -300.0f, 0.0f}, {101, 300.0f, 1048576.0f},
  };
  for (const TConversion& c : cases) {
    // A fresh module per case, so that one event must yield exactly one entry and no operand is
    // left over from the case before.
    TPolyModule m(types::kAdd2, 0, 3, 1);
    m.Event(c.id, c.x);
    ASSERT_EQ(m.Sent(0).size(), 1u) << c.id;
    // The tolerance is absolute up to 1 and relative above: 0.001 around 0, but about 1049 around
    // 1048576.
    EXPECT_NEAR(m.Sent(0)[0].value, c.out, 1e-3f * std::max(1.0f, std::abs(c.out))) << c.id << " " << c.x;
  }
}

TEST(PolyHandlers, ModuloByZeroAndCompareOfEqualInputs) {
  TPolyModule mod(types::kAdd2, 0, 4, 2);
  // The zero divisor goes in first, so the dividend 5 meets it. Both outputs must be 0, not
  // infinity or NaN.
  mod.Event(211, 0.0f);
  mod.Event(210, 5.0f);
  EXPECT_EQ(mod.Sent(0).back().value, 0.0f);
  EXPECT_EQ(mod.Sent(1).back().value, 0.0f);

  TPolyModule cmp(types::kAdd2, 0, 6, 4);
  cmp.Event(212, 0.5f);
  cmp.Event(213, 0.5f);
  // Equal inputs raise output 2 alone. Once the first input is 0.7 against 0.5, output 0 (larger)
  // and output 3 (different) carry 1.
  for (int out = 0; out < 4; ++out) EXPECT_EQ(cmp.Sent(out).back().value, out == 2 ? 1.0f : 0.0f) << out;
  cmp.Event(212, 0.7f);
  EXPECT_EQ(cmp.Sent(0).back().value, 1.0f);
  EXPECT_EQ(cmp.Sent(3).back().value, 1.0f);
}

TEST(PolyHandlers, QuantizerRoundsHalfAwayFromZero) {
  TPolyModule q(types::kAdd2, 2, 2, 2);
  // Input 1 is the step. 0.2 / 0.25 = 0.8 rounds to one step, so output 0 sends 0.25 and output 1
  // the rounded value less the input, 0.05. The negative input mirrors both signs.
  q.SetInput(1, 0.25f);
  for (float x : {0.2f, -0.2f}) {
    q.Event(93, x);
    EXPECT_FLOAT_EQ(q.Sent(0).back().value, std::copysign(0.25f, x));
    EXPECT_NEAR(q.Sent(1).back().value, std::copysign(0.05f, x), 1e-6f);
  }
  // A step of 0 cannot be divided by: the value passes unchanged and the difference is 0.
  q.SetInput(1, 0.0f);
  q.Event(93, 0.3f);
  EXPECT_EQ(q.Sent(0).back().value, 0.3f);
  EXPECT_EQ(q.Sent(1).back().value, 0.0f);
}

TEST(PolyHandlers, Router16SendsOnTheTruncatedControl) {
  // The control is cut to a whole number and held within 0 to 15: 15.7 and 40 both pick output 15,
  // -3 picks output 0.
  for (auto [control, out] : {std::pair{15.7f, 15}, {0.5f, 0}, {-3.0f, 0}, {7.9f, 7}, {40.0f, 15}}) {
    TPolyModule r(types::kAdd2, 1, 16, 16);
    r.SetInput(0, control);
    r.Event(224, 0.6f);
    ASSERT_EQ(r.Sent(out).size(), 1u) << control;
    // The size of the whole log, not of one output, shows that the other 15 outputs stayed silent.
    EXPECT_EQ(TEventBench::sLog.size(), 1u);
  }
}

TEST(PolyHandlers, FrequencyDividerPassesEveryThirdAndClosesAtHalfWidth) {
  TPolyModule div(types::kAdd2, 2, 2, 1);
  div.SetInput(0, 3.0f);
  div.SetInput(1, 0.5f);
  // Seven events at a divisor of 3 give two full pairs of 1 and 0. If the first event already
  // opened the gate, the seventh would open it a third time and add a fifth entry.
  for (int i = 0; i < 7; ++i) div.Event(91, 1.0f);
  const std::vector<TReceived> expected = {At(div, 0, 2, 1.0f), At(div, 0, 2, 0.0f), At(div, 0, 2, 1.0f),
                                           At(div, 0, 2, 0.0f)};
  EXPECT_EQ(div.Sent(0), expected);
}

TEST(PolyHandlers, SelectMaxSendsTheLargestGatedValueToEveryVoice) {
  TPolyModule sel(types::kAdd2, 0, 3, 1);
  sel.Event(96, 0.3f, 0);
  sel.Event(97, 1.0f, 0);
  sel.Event(96, 0.7f, 1);
  sel.Event(97, 1.0f, 1);
  TEventBench::sLog.clear();
  // Closing voice 1 takes its 0.7 out of the contest, leaving 0.3 of voice 0 as the largest gated
  // value. It goes to all five voices, although the event came from one.
  sel.Event(97, 0.0f, 1);
  ASSERT_EQ(sel.Sent(0).size(), size_t(kModuleVoices));
  for (const TReceived& r : sel.Sent(0)) EXPECT_EQ(r.value, 0.3f);
  TEventBench::sLog.clear();
  sel.Event(96, 0.2f, 3);  // below a gated voice: nothing
  EXPECT_TRUE(sel.Sent(0).empty());
}

TEST(PolyHandlers, SinCosReadsPeriodsFromTheSineTable) {
  TPolyModule sc(types::kAdd2, 0, 2, 2);
  // The input counts periods, not radians: a quarter period has sine 1 (output 0) and cosine 0
  // (output 1).
  sc.Event(208, 0.25f);
  EXPECT_NEAR(sc.Sent(0).back().value, 1.0f, 1e-4f);
  EXPECT_NEAR(sc.Sent(1).back().value, 0.0f, 1e-4f);
}

TEST(PolyHandlers, RandomizeDrawsFromTheInstrumentsRegister) {
  TInstr instr(nullptr, nullptr);
  TPolyModule r(types::kRandomize, 1, 2, 1);
  // The handler takes its random state from the instrument, so the pointer must be set before the
  // first event. The instrument is declared first and thus outlives the block.
  r.mem->mpInstr = &instr;
  const uint32_t before = instr.RandomState();
  r.Event(90, 0.5f);  // no range: the value passes unchanged
  EXPECT_EQ(r.Sent(0).back().value, 0.5f);
  // A number is drawn even when the range is 0, so the register advances though the value shows no
  // effect.
  EXPECT_NE(instr.RandomState(), before);
  r.SetInput(0, 0.25f);
  for (int i = 0; i < 50; ++i) {
    r.Event(90, 0.5f);
    EXPECT_LE(std::abs(r.Sent(0).back().value - 0.5f), 0.25f);
  }
}

TEST(PolyHandlers, VoiceRoutingPicksTheNamedVoice) {
  TPolyModule to(types::kAdd2, 1, 1, 1);
  // Voices are named from 1 here but indexed from 0. An event of voice 0 therefore comes out at
  // index 2 and is stored in that voice's slot.
  to.SetInput(0, 3.0f);  // voice 2
  to.Event(207, 0.4f, 0);
  EXPECT_EQ(to.Sent(0), (std::vector<TReceived>{At(to, 0, 2, 0.4f)}));
  EXPECT_EQ(to.Slot(0, 2), 0.4f);

  TPolyModule from(types::kAdd2, 1, 1, 1);
  from.SetInput(0, 2.0f);  // voice 1
  // The opposite direction: index 1 is the only source let through, so the event of voice 0 is
  // dropped and that of voice 1 goes to all voices.
  from.Event(225, 0.4f, 0);
  EXPECT_TRUE(from.Sent(0).empty());
  from.Event(225, 0.5f, 1);
  EXPECT_EQ(from.Sent(0).size(), size_t(kModuleVoices));
}

TEST(PolyHandlers, SpreadGivesEachVoiceItsUnisonOffset) {
  TPolyModule spread(types::kAdd2, 0, 3, 1);
  // Slot 1 holds the voice's place in the unison group. Odd places k go up by (k + 1) / 2 spreads,
  // even ones down by k / 2: place 3 gives +0.2, place 4 gives -0.2. One event makes all voices
  // send.
  for (int v = 0; v < kModuleVoices; ++v) spread.Slot(1, v) = float(v);
  spread.Event(122, 0.1f);
  const std::vector<float> expected = {0.0f, 0.1f, -0.1f, 0.2f, -0.2f};
  ASSERT_EQ(spread.Sent(0).size(), expected.size());
  for (int v = 0; v < kModuleVoices; ++v) EXPECT_FLOAT_EQ(spread.Sent(0)[size_t(v)].value, expected[size_t(v)]);
}

TEST(PolyHandlers, OscillatorAndFilterParametersAreKeptInRange) {
  TPolyModule pwm(types::kParPwm, 1, 8, 0);
  pwm.Event(19, 1.0f);
  EXPECT_EQ(pwm.Slot(3, 2), 0.999f);
  EXPECT_EQ(pwm.Slot(3, 0), 0.0f);  // other voices untouched

  TPolyModule symm(types::kTriParSymm, 1, 8, 0, 1.0f);
  symm.Event(18, 0.95f);
  // The limit depends on the increment in slot 0 at the time of the event, so the event is sent
  // again after the change: 0.95 is cut to 1 - 0.1 = 0.9.
  symm.Slot(0, 2) = 0.1f;
  symm.Event(18, 0.95f);
  EXPECT_FLOAT_EQ(symm.Slot(4, 2), 0.5f * 0.9f - 0.5f);

  TPolyModule saw(types::kSawtooth, 1, 3, 0, 2.0f / 44100.0f);
  // Pitch 200 is about 850 kHz, or an increment near 38.6 at this rate factor. It is held at 1.
  saw.Event(35, 200.0f);
  EXPECT_EQ(saw.Slot(0, 2), 1.0f);

  TPolyModule table(types::k2Pole, 1, 9, 0, 2.0f / 44100.0f);
  table.Event(57, 200.0f);
  // Past the end, the index stops one short of the last entry and the fraction becomes 1.
  // Interpolating between index and index + 1 then yields the last entry without reading beyond
  // it.
  EXPECT_EQ(table.Slot(5, 2), 9.0f);
  EXPECT_EQ(table.Slot(6, 2), 1.0f);
  table.Event(58, 1.0f);
  EXPECT_EQ(table.Slot(7, 2), 99.0f);
  EXPECT_EQ(table.Slot(8, 2), 1.0f);
  EXPECT_FLOAT_EQ(table.Slot(0, 2), 1.0f);  // f at the table's far corner
  EXPECT_FLOAT_EQ(table.Slot(4, 2), 1.0f);

  TPolyModule onePole(types::k1Pole, 1, 3, 0, 6.283f / 44100.0f);
  onePole.Slot(2, 2) = 0.3f;
  onePole.Event(39, -300.0f);
  EXPECT_EQ(onePole.Slot(2, 2), 0.0f);

  TPolyModule mirelo(types::kMirelo, 1, 10, 0);
  // An input of 0.5 gives 0.7 and thus 0.6 in slot 4; an input of 2 gets no further than 0.94,
  // which keeps the slot at 0.12, above zero.
  mirelo.Event(234, 0.5f);
  EXPECT_FLOAT_EQ(mirelo.Slot(4, 2), 2.0f - 2.0f * 0.7f);
  mirelo.Event(234, 2.0f);
  EXPECT_FLOAT_EQ(mirelo.Slot(4, 2), 2.0f - 2.0f * 0.94f);

  TPolyModule amp(types::kStereoAmp, 1, 6, 0);
  amp.Event(51, 0.0f);
  amp.Event(52, -1.0f);
  // At -1 the whole gain of 2 goes to slot 2 and none to slot 3.
  EXPECT_FLOAT_EQ(amp.Slot(2, 2), 2.0f);
  EXPECT_EQ(amp.Slot(3, 2), 0.0f);
}

TEST(PolyHandlers, EnvelopesWorkPerVoice) {
  TPolyModule adsr(types::kAdsrEnv, 0, 14, 0);
  adsr.Event(228, -200.0f);  // a decay faster than one tick
  EXPECT_EQ(adsr.Slot(1, 2), 0.0f);
  // The gate event copies the level reached so far, 0.8, into slot 6 and sets the stage in slot 9
  // to 1, for its own voice only.
  adsr.Slot(0, 2) = 0.8f;
  adsr.Event(226, 0.5f);
  EXPECT_EQ(adsr.SlotInt(9, 2), 1);
  EXPECT_EQ(adsr.Slot(6, 2), 0.8f);
  EXPECT_EQ(adsr.SlotInt(9, 1), 0);

  TPolyModule ramp(types::kRampEnv4, 0, 13, 1);
  ramp.Event(79, 0.499f);
  ramp.Event(80, 0.5f);
  // The values sent are only 0.001 apart. Slot 9 ends 0.004 past the first one, not at the 0.5
  // that was sent.
  EXPECT_FLOAT_EQ(ramp.Slot(9, 2), 0.503f);
  ramp.Event(65, 1.0f);
  EXPECT_EQ(ramp.Sent(0), (std::vector<TReceived>{At(ramp, 0, 2, 1.0f)}));

  TPolyModule steps(types::kRamp4, 1, 16, 0);
  // The ids run 20, 24, 25, 26 and set levels 0, 1, 0, 1. Slots 12 to 15 then hold the differences
  // to the next level, the last one wrapping round to level 1: 0 - 1 = -1.
  for (int k = 0; k < 4; ++k) steps.Event(k == 0 ? 20 : k == 3 ? 26 : 23 + k, float(k % 2));
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(steps.Slot(11 + k, 2), k % 2 ? 1.0f : -1.0f) << k;
}

}  // namespace
