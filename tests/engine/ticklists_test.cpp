// The control-rate routines and the selectors of the per-tick lists.
#include "engine/ticklists.h"

#include "engine/polyevent.h"
#include "eventtest.h"
#include "kernel_fixture.h"
#include "model/modules/instr.h"
#include "model/modules/snapshots.h"
#include "model/modules/smodul.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// Ticks per second, so one tick lasts 2.5 ms.
constexpr float kControlRate = 400.0f;

// A block of a module type whose module knows its block, as the selectors see it.
struct TTyped : TBlock {
    TTyped(TModuleType type, int voices, int inputs = 5, int values = 6)
        : TBlock(inputs, values, voices, 0.0f, 3)
    {
        SetType(type);
        // The selectors are given only the module, so the voice count that decides between the
        // mono and poly routine has to be reachable from it.
        module.mpMem = mem;
    }
    ~TTyped() { module.mpMem = nullptr; }   // the block goes first, with the fixture
};

// Every value the block sends on output `out` to a logging target.
struct TLogged {
    // The log is static and shared by all benches, so making a second TLogged also empties what
    // the first one had gathered.
    TLogged(TMem* source, int out) : target(bench.Capture(source, out)) { TEventBench::sLog.clear(); }
    std::vector<float> Values() const
    {
        std::vector<float> v;
        for (const TReceived& r : TEventBench::sLog)
            if (r.target == target)
                v.push_back(r.value);
        return v;
    }
    // Has to stay declared before target, whose initialiser calls bench.Capture: members are
    // initialised in the order of their declaration.
    TEventBench bench;
    TMem* target;
};

TEST(TickSelectors, ChooseByTypeAndVoices)
{
    struct TCase {
        TModuleType type;
        int voices;
        TAudioFkt control;
        TAudioFkt clock;
        TEventFkt tempo;
    };
    // A nullptr means that the module has no routine in that list.
    const TCase cases[] = {
        {types::kLfo, 1, MonoControl_LFO, nullptr, nullptr},
        {types::kLfo, 8, PolyControl_LFO, nullptr, nullptr},
        {types::kMultiTapDelay, 3, PolyMultiTapTimes, nullptr, nullptr},
        {types::kSystemInfo, 1, MonoControl_SystemInfo, nullptr, nullptr},
        {types::kSystemInfo, 4, nullptr, nullptr, nullptr},   // the poly table serves no source
        {types::kSync, 1, nullptr, MonoClock_SyncClock, nullptr},
        {types::kSongPos, 2, nullptr, PolyClock_SongPos, nullptr},
        {types::kTempoInfo, 1, nullptr, nullptr, MonoTempo_TempoInfo},
        {types::kSequencer16, 1, nullptr, nullptr, nullptr},   // in no list
        {{kCategorySource, types::kLfo.number}, 1, nullptr, nullptr, nullptr},  // the number of another category
    };
    for (const TCase& c : cases) {
        TTyped b(c.type, c.voices);
        SCOPED_TRACE(testing::Message() << c.type << " x" << c.voices);
        EXPECT_EQ(GetPolyControlRateFkt(&b.module), c.control);
        EXPECT_EQ(GetPolyClockFkt(&b.module), c.clock);
        EXPECT_EQ(GetPolyTempoFkt(&b.module), c.tempo);
    }
    EXPECT_EQ(GetPolyControlRateFkt(nullptr), nullptr);
}

// ---- LFO ----

struct TLfoBlock : TTyped {
    explicit TLfoBlock(float hz, int voices = 1) : TTyped(types::kLfo, voices)
    {
        // A period spans 2 units of phase, from -1 to 1, so 1 Hz moves the phase by 2 / 400 =
        // 0.005 per tick.
        mem->mRateFactor = 2.0f / kControlRate;
        SetInput(0, hz);
        SetInput(1, 1.0f);
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            (mem->IsPoly() ? PolyControl_LFO : MonoControl_LFO)(mem);
    }
    float Phase(int voice = 0) { return Slot(3, voice); }
};

TEST(Lfo, FrequencyZeroHoldsAndStillSendsEveryTick)
{
    TLfoBlock lfo(0.0f);
    TLogged sine(lfo.mem, 0);
    lfo.Ticks(5);
    EXPECT_EQ(lfo.Phase(), 0.0f);
    EXPECT_EQ(sine.Values(), std::vector<float>(5, 0.0f));
}

TEST(Lfo, NegativeFrequencyRunsLikeThePositiveOne)
{
    // 77 ticks of 0.015 add up to 1.155, so the comparison includes a wrap at the end of the
    // period.
    TLfoBlock up(3.0f), down(-3.0f);
    up.Ticks(77);
    down.Ticks(77);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(up.Slot(slot), down.Slot(slot));
    // Rules out that the two agree only because neither has moved.
    EXPECT_NE(up.Phase(), 0.0f);
}

TEST(Lfo, AboveHalfTheControlRateStepsAHalfPeriodWithAForcedSquareWidth)
{
    // 1000 Hz would move the phase by 5 per tick; the step is limited to 1, half a period.
    TLfoBlock lfo(1000.0f);
    lfo.SetInput(2, 0.9f);   // forced to 0 at the largest step
    lfo.SetInput(4, 0.5f);
    lfo.SetInput(3, 1.0f);
    lfo.Ticks(1);
    lfo.SetInput(3, 0.0f);
    std::vector<float> phase, pulse;
    for (int i = 0; i < 4; ++i) {
        lfo.Ticks(1);
        phase.push_back(lfo.Phase());
        pulse.push_back(lfo.Slot(2));
    }
    // The sync tick leaves the phase at -0.5. Adding 1 gives 0.5, and the next 1.5 wraps to -0.5.
    // With the width at 0 the pulse is low at 0.5 and high at -0.5.
    EXPECT_EQ(phase, (std::vector<float>{0.5f, -0.5f, 0.5f, -0.5f}));
    EXPECT_EQ(pulse, (std::vector<float>{-1.0f, 1.0f, -1.0f, 1.0f}));
}

TEST(Lfo, SyncRestartsOnceAtTheSyncPhase)
{
    struct TCase {
        float syncPhase, phase;
    };
    // The expected phase is the sync phase plus 1, modulo 2: 0.5 gives 1.5 and so -0.5. Phases 1
    // and -1 are the same point of the period; 0 ends on 1, while 2 and -2 end on -1.
    for (TCase c : {TCase{0.5f, -0.5f}, {-0.5f, 0.5f}, {2.0f, -1.0f}, {-2.0f, -1.0f}, {0.0f, 1.0f}}) {
        TLfoBlock lfo(1.0f);
        lfo.SetInput(4, c.syncPhase);
        lfo.SetInput(3, 1.0f);
        lfo.Ticks(1);
        EXPECT_EQ(lfo.Phase(), c.phase) << "SncPhase " << c.syncPhase;
        lfo.Ticks(1);   // still high: runs on
        // Only the case that starts at 1 crosses the end here: 1.005 becomes -0.995.
        EXPECT_FLOAT_EQ(lfo.Phase(), c.phase + 0.005f - (c.phase + 0.005f > 1.0f ? 2.0f : 0.0f));
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_TRUE(std::isfinite(lfo.Slot(slot)));
    }
    TLfoBlock lfo(1.0f);
    lfo.SetInput(4, 0.5f);
    lfo.SetInput(3, 1.0f);
    lfo.Ticks(3);
    // One tick with the input low is needed before a rise counts again. The phase has run on to
    // about -0.485 by then, so exactly -0.5 below can only come from a restart.
    lfo.SetInput(3, 0.0f);
    lfo.Ticks(1);
    lfo.SetInput(3, 1.0f);
    lfo.Ticks(1);
    EXPECT_EQ(lfo.Phase(), -0.5f);   // a new rise restarts again
}

TEST(Lfo, PulseKeepsTheAmplitudeItSwitchedWith)
{
    TLfoBlock lfo(50.0f);   // 0.25 of phase per tick
    lfo.Ticks(5);           // wrapped to -0.75 and the pulse went high
    ASSERT_EQ(lfo.Slot(2), 1.0f);
    lfo.SetInput(1, 0.5f);
    // The phase is now -0.5, still below the width of 0. The pulse does not switch, so the halved
    // amplitude has no effect on it yet. Two more ticks bring the phase to 0.
    lfo.Ticks(1);
    EXPECT_EQ(lfo.Slot(2), 1.0f);
    lfo.Ticks(2);   // reaches the width: low with the new amplitude
    EXPECT_EQ(lfo.Slot(2), -0.5f);
}

TEST(Lfo, PolyVoicesRunOnTheirOwnInputsAndSendToTheirOwnVoice)
{
    TLfoBlock poly(1.0f, 2);
    // Changes voice 1 alone; the two-argument SetInput used by the constructor sets all voices.
    poly.SetInput(0, 1, 4.0f);
    TLfoBlock one(1.0f), four(4.0f);
    poly.Ticks(9);
    one.Ticks(9);
    four.Ticks(9);
    EXPECT_EQ(poly.Slot(0, 0), one.Slot(0));
    EXPECT_EQ(poly.Slot(0, 1), four.Slot(0));
}

// ---- Event Smoother ----

struct TSmoother : TTyped {
    TSmoother() : TTyped(types::kSmoother, 1, 1, 3)
    {
        mem->mRateFactor = 1.0f / kControlRate;
        mem->mMin = 200.0f;
        // The transition time in milliseconds: 100 ms are 40 ticks, so a change of 1 moves by 1 /
        // 40 = 0.025 per tick.
        mem->mMax = 100.0f;
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            MonoControl_EventSmoother(mem);
    }
};

TEST(EventSmoother, GlidesByEqualStepsAndLandsExactlyOnTheTarget)
{
    TSmoother s;
    TLogged out(s.mem, 0);
    s.SetInput(0, 1.0f);
    s.Ticks(1);
    EXPECT_FLOAT_EQ(s.Slot(1), 0.025f);
    s.Ticks(45);
    const std::vector<float> sent = out.Values();
    // Adding 0.025 forty times in float can reach the target a tick early or late. 46 ticks have
    // run by now, so the upper limit also shows that sending stops after the landing.
    ASSERT_GE(sent.size(), 39u);
    EXPECT_LE(sent.size(), 41u);   // about 100 ms
    EXPECT_EQ(sent.back(), 1.0f);
    // The step is back at 0 once the glide has ended.
    EXPECT_EQ(s.Slot(1), 0.0f);
}

TEST(EventSmoother, WithoutSmoothingOrTransitionTimeChangesPassAtOnce)
{
    // A zero in either field turns the glide off, first in mMin, then in mMax. Five ticks give
    // just two events, because an unchanged input is not sent again.
    for (auto [minimum, maximum] : {std::pair{0.0f, 100.0f}, std::pair{200.0f, 0.0f}}) {
        TSmoother s;
        s.mem->mMin = minimum;
        s.mem->mMax = maximum;
        TLogged out(s.mem, 0);
        s.SetInput(0, 0.7f);
        s.Ticks(3);
        s.SetInput(0, -0.2f);
        s.Ticks(2);
        EXPECT_EQ(out.Values(), (std::vector<float>{0.7f, -0.2f}));
    }
}

TEST(EventSmoother, ResendPassesTheValueAtOnce)
{
    TSmoother s;
    TLogged out(s.mem, 0);
    s.SetInput(0, 1.0f);
    {
        // The braces limit the guard's life to this one tick. Without it the first tick would move
        // by only 0.025, as in the glide test.
        TRestoringValues resend;
        s.Ticks(1);
    }
    EXPECT_EQ(out.Values(), std::vector<float>{1.0f});
    EXPECT_EQ(s.Slot(1), 0.0f);
}

// ---- Hold, A/E, Multi-Tap ----

TEST(Hold, SendsZeroOnceTheHoldTimePassed)
{
    TTyped hold(types::kHold, 1, 1, 2);
    hold.mem->mRateFactor = 1.0f / kControlRate;
    hold.SetInput(0, 300.0f);
    TLogged out(hold.mem, 0);
    // The gate value is passed on at once, so the log holds one entry before the first tick and
    // the loop waits for the second.
    GetEventFkt(1, 145)(hold.mem, 0, 0.8f);
    int ticks = 0;
    // The limit of 1000 ticks ends the loop even if the zero never comes.
    while (out.Values().size() < 2 && ticks < 1000) {
        MonoControl_Hold(hold.mem);
        ++ticks;
    }
    EXPECT_EQ(out.Values(), (std::vector<float>{0.8f, 0.0f}));
    // 300 ms at 400 ticks per second are 120 ticks; one more is allowed for rounding.
    EXPECT_GE(ticks, 120);
    EXPECT_LE(ticks, 121);
    MonoControl_Hold(hold.mem);
    EXPECT_EQ(out.Values().size(), 2u);   // idle until the next gate
}

TEST(AToE, SamplesItsInputOncePerTickPerVoice)
{
    TTyped ae(types::kAToE, 2, 1, 1);
    ae.SetInput(0, 0, 0.25f);
    ae.SetInput(0, 1, -0.5f);
    PolyControl_AToE(ae.mem);
    EXPECT_EQ(ae.Slot(0, 0), 0.25f);
    EXPECT_EQ(ae.Slot(0, 1), -0.5f);
}

TEST(MultiTap, TapTimesInWholeSamplesWithinTheLine)
{
    TTyped tap(types::kMultiTapDelay, 1, 9, 21);
    tap.mem->mRateFactor = 44100.0f * 0.001f;
    tap.module.mFlags &= ~ModFlag::QualityMask;
    // The length of the delay line in samples: 100 ms at 44.1 samples per millisecond.
    tap.Slot(12) = 4410.0f;
    const float delays[] = {2.5f, -3.0f, 1000.0f, NAN, 0.0f, 100.0f, 0.01f, 99.99f};
    for (int j = 0; j < 8; ++j)
        tap.SetInput(j + 1, delays[j]);
    MonoMultiTapTimes(tap.mem);
    std::vector<int> taps;
    for (int j = 0; j < 8; ++j)
        taps.push_back(tap.SlotInt(13 + j));
    // Fractions are dropped: 2.5 ms are 110.25 samples and give 110, 99.99 ms are 4409.56 and give
    // 4409. Negative times and NaN give 0, and 1000 ms is cut to the line's 4410.
    EXPECT_EQ(taps, (std::vector<int>{110, 0, 4410, 0, 0, 4410, 0, 4409}));

    tap.SetInput(1, 5.0f);
    tap.module.mFlags |= 1u << ModFlag::QualityShift;   // other qualities read the delay times themselves
    MonoMultiTapTimes(tap.mem);
    // 5 ms would give 220, so the old 110 shows that the routine left the tap alone.
    EXPECT_EQ(tap.SlotInt(13), 110);
}

// ---- Slow Random ----

TEST(SlowRandom, ZeroFrequencySendsZeroAndAFastOneRawValuesInRange)
{
    TInstr instr(nullptr, nullptr);
    TTyped b(types::kSlowRandom, 1, 2, 3);
    b.mem->mRateFactor = 1.0f / kControlRate;
    // The random register belongs to the instrument, so the block needs one before its first tick.
    b.mem->mpInstr = &instr;
    b.SetInput(1, 2.0f);
    TLogged out(b.mem, 0);
    MonoControl_SlowRandom(b.mem);
    EXPECT_EQ(out.Values(), std::vector<float>{0.0f});
    // Far above the control rate, so the outputs are the raw draws scaled by the amplitude of 2,
    // with no slow movement between them.
    b.SetInput(0, 1000.0f);
    for (int i = 0; i < 2000; ++i)
        MonoControl_SlowRandom(b.mem);
    const std::vector<float> v = out.Values();
    EXPECT_GE(*std::min_element(v.begin(), v.end()), -2.0f);
    EXPECT_LE(*std::max_element(v.begin(), v.end()), 2.0f * 0.99999713f);
    // Shows that the draws really spread over the range; values stuck near 0 would pass the two
    // limits above.
    EXPECT_LT(*std::min_element(v.begin() + 1, v.end()), -1.5f);
}

TEST(SlowRandom, PolyVoicesDrawFromTheInstrumentsRegisterInVoiceOrder)
{
    // Both instruments start with the same register state, so three mono ticks draw the same
    // numbers as one poly tick with three voices.
    TInstr shared(nullptr, nullptr), single(nullptr, nullptr);
    TTyped poly(types::kSlowRandom, 3, 2, 3), mono(types::kSlowRandom, 1, 2, 3);
    for (TTyped* b : {&poly, &mono}) {
        b->mem->mRateFactor = 1.0f / kControlRate;
        b->SetInput(0, 1000.0f);
        b->SetInput(1, 1.0f);
    }
    poly.mem->mpInstr = &shared;
    mono.mem->mpInstr = &single;
    PolyControl_SlowRandom(poly.mem);
    for (int voice = 0; voice < 3; ++voice) {
        MonoControl_SlowRandom(mono.mem);
        EXPECT_EQ(poly.Slot(0, voice), mono.Slot(0));
    }
    // Equal registers at the end show that the poly tick made no draw beyond its three voices.
    EXPECT_EQ(shared.RandomState(), single.RandomState());
}

} // namespace
