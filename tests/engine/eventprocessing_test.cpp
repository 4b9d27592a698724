// The event-processing modules in a one-voice instrument: the handlers a mono block gets for every
// event input of these modules, and the edge cases of routing, counting, logic and comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "engine/polyevent.h"
#include "eventtest.h"
#include "kernel_fixture.h"
#include "model/catalogue/catalogue.h"

using namespace qv;
using namespace qv::test;

namespace {

// A mono block of a module type with a one-voice capture target on each event output.
struct TMonoModule : TBlock {
  // Target i is connected to output i, so its place in `targets` is the output number Sent
  // reports. The log is shared, so events left by an earlier module are dropped first.
  TMonoModule(TModuleType type, int inputs, int values, int outputs) : TBlock(inputs, values, 1, 1.0f, outputs) {
    SetType(type);
    TEventBench::sLog.clear();
    for (int out = 0; out < outputs; ++out) targets.push_back(bench.Capture(mem, out));
  }
  void Event(int id, float x) { GetEventFkt(1, id)(mem, 0, x); }
  // The outputs that sent, with their values, in sending order; the log starts afresh.
  std::vector<std::pair<int, float>> Sent() {
    std::vector<std::pair<int, float>> r;
    for (const TReceived& e : TEventBench::sLog)
      for (size_t out = 0; out < targets.size(); ++out)
        if (e.target == targets[out]) r.emplace_back(int(out), e.value);
    TEventBench::sLog.clear();
    return r;
  }
  TEventBench bench;
  std::vector<TMem*> targets;
};

using TSent = std::vector<std::pair<int, float>>;

TEST(EventProcessing, EveryEventInputHasAHandlerInMonoAndPolyBlocks) {
  const TModuleType kinds[] = {
      types::kCtrlShp1, types::kCtrlShp2, types::kCtrlShp3, types::kRouter1, types::kRouter2, types::kRouter16,
      types::kSeparator, types::kRandomize, types::kValue, types::kAccumulator, types::kCounter, types::kAnd,
      types::kOr, types::kExor, types::kNot, types::kCompare, types::kHold, types::kSelectMax,
      types::kSelectMin, types::kIntegrator, types::kPeakDetect, types::kEventDivider, types::kEventQuantizer,
      types::kEventDelay, types::kGeiger, types::kExpLevelEvent, types::kExpPitchEvent, types::kLogLevel,
      types::kLogPitch, types::kEventSpreader, types::kEventCombiner, types::kFromVoiceEvent,
      types::kToVoiceEvent};
  for (TModuleType type : kinds) {
    const TModuleDescriptor* d = GetModuleDescriptor(type.category, type.number);
    ASSERT_NE(d, nullptr) << type;
    for (const TInPinDescriptor& pin : d->inputs) {
      if (!IsEventPin(pin.kind)) continue;
      // The lookup depends on the voice count, so one voice and five cover the mono and the poly
      // choice.
      for (int voices : {1, 5}) EXPECT_NE(GetEventFkt(voices, pin.id), nullptr) << d->name << " id " << pin.id;
    }
  }
}

TEST(EventProcessing, Router16TakesTheTruncatedControlWithinItsOutputs) {
  // 0.99 truncates to 0 rather than rounding to 1, 20 is held at the last output, 15, and NaN goes
  // to 0; converting NaN to an integer is undefined in C++, so it needs its own handling.
  for (auto [control, out] : {std::pair{0.99f, 0}, {20.0f, 15}, {NAN, 0}, {3.5f, 3}}) {
    TMonoModule r(types::kRouter16, 1, 16, 16);
    r.SetInput(0, control);
    r.Event(224, 0.6f);
    EXPECT_EQ(r.Sent(), (TSent{{out, 0.6f}})) << control;
    EXPECT_EQ(r.Slot(out), 0.6f);
  }
}

TEST(EventProcessing, CompareOfEqualInputsSendsEqual) {
  TMonoModule c(types::kCompare, 0, 6, 4);
  // Each event sends all four outputs in order, zeros included. With 0 against 0 only output 2 is
  // up; with 0 against -1 outputs 0 and 3 are up, so output 3 stays down on a tie.
  c.Event(212, 0.0f);
  EXPECT_EQ(c.Sent(), (TSent{{0, 0.0f}, {1, 0.0f}, {2, 1.0f}, {3, 0.0f}}));
  c.Event(213, -1.0f);
  EXPECT_EQ(c.Sent(), (TSent{{0, 1.0f}, {1, 0.0f}, {2, 0.0f}, {3, 1.0f}}));
}

TEST(EventProcessing, CounterCountsPositiveEventsOnly) {
  TMonoModule c(types::kCounter, 0, 1, 1);
  c.Event(107, 0.0f);
  c.Event(108, -1.0f);
  EXPECT_TRUE(c.Sent().empty());
  // The size does not matter, only the sign: 0.5 counts as one. Ids 107 and 108 step up and down
  // and 109 sets the count, giving 1, 2, 1, 7.
  c.Event(107, 0.5f);
  c.Event(107, 1.0f);
  c.Event(108, 1.0f);
  c.Event(109, 7.0f);
  EXPECT_EQ(c.Sent(), (TSent{{0, 1.0f}, {0, 2.0f}, {0, 1.0f}, {0, 7.0f}}));
}

// A then B arrive; Out and then Not are sent for each.
TEST(EventProcessing, LogicModulesSendOutThenNot) {
  for (auto [type, idA, a, b, out] :
       {std::tuple{types::kAnd, 110, 1.0f, 1.0f, 1.0f}, {types::kAnd, 110, 1.0f, 0.0f, 0.0f},
        {types::kOr, 112, 0.0f, 0.5f, 1.0f}, {types::kOr, 112, -1.0f, 0.0f, 0.0f},
        {types::kExor, 114, 1.0f, 1.0f, 0.0f}, {types::kExor, 114, 0.0f, 1.0f, 1.0f}}) {
    TMonoModule m(type, 0, 4, 2);
    m.Event(idA, a);
    // Throws away whatever the first input sent, so that only the result of both inputs is
    // compared. Values above 0 count as true: 0.5 does, -1 does not.
    m.Sent();
    m.Event(idA + 1, b);
    EXPECT_EQ(m.Sent(), (TSent{{0, out}, {1, 1.0f - out}})) << type << " " << a << " " << b;
  }
  TMonoModule n(types::kNot, 0, 2, 2);
  n.Event(116, 0.0f);
  EXPECT_EQ(n.Sent(), (TSent{{0, 1.0f}, {1, 0.0f}}));
}

TEST(EventProcessing, ShaperAtItsMiddleBreakpointAndValueUnconnected) {
  TMonoModule shp(types::kCtrlShp1, 3, 1, 1);
  shp.SetInput(0, 0.1f);
  shp.SetInput(1, 0.37f);
  shp.SetInput(2, 0.9f);
  // At exactly 0.5 the shaper must give its middle input, 0.37, without rounding error, as the
  // values are compared exactly.
  shp.Event(84, 0.5f);
  EXPECT_EQ(shp.Sent(), (TSent{{0, 0.37f}}));

  TMonoModule value(types::kValue, 1, 1, 1);
  // An unconnected input reads as 0. The event only triggers the send, so its 0.8 does not come
  // out.
  value.mem->mppInputs[0] = NullSignal();
  value.Event(117, 0.8f);
  EXPECT_EQ(value.Sent(), (TSent{{0, 0.0f}}));
}

// N = 1: every positive event passes at once and the output stays up until a reset.
TEST(EventProcessing, EventDividerByOnePassesEveryEventUntilReset) {
  TMonoModule d(types::kEventDivider, 2, 2, 1);
  d.SetInput(0, 1.0f);
  d.SetInput(1, 0.5f);
  // Of these four events 0 and -1 are ignored. The reset below sends 0, and the next positive
  // event passes again with its own value, not 1.
  for (float x : {0.5f, 0.0f, -1.0f, 0.7f}) d.Event(91, x);
  EXPECT_EQ(d.Sent(), (TSent{{0, 0.5f}, {0, 0.7f}}));
  d.Event(92, 1.0f);
  d.Event(91, 0.2f);
  EXPECT_EQ(d.Sent(), (TSent{{0, 0.0f}, {0, 0.2f}}));
}

TEST(EventProcessing, OneVoiceSelectMaxSendsOnGateAndOnlyLargerValuesWhileGated) {
  TMonoModule s(types::kSelectMax, 0, 3, 1);
  // Id 96 brings values and 97 the gate. 0.3 is below the 0.4 already sent, so it does not reach
  // the output; 0.6 is above it and does.
  s.Event(96, 0.4f);
  s.Event(97, 1.0f);
  s.Event(96, 0.3f);  // gated and smaller: kept, not sent
  s.Event(97, 1.0f);  // already gated
  s.Event(96, 0.6f);
  s.Event(97, 0.0f);
  EXPECT_EQ(s.Sent(), (TSent{{0, 0.4f}, {0, 0.4f}, {0, 0.6f}}));
  EXPECT_EQ(s.Slot(2), 0.6f);
}

}  // namespace
