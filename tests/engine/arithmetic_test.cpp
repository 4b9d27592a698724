/*
 * Checks the arithmetic modules in two ways: event handlers, fetched by number and called
 * directly, and audio kernels, chosen by module type and run on hand-wired blocks. For events, a
 * bench block gets a capture on each output; a handler call puts what it sends into a static log,
 * which is then read back as pairs of output and value and emptied. The kernel test instead feeds
 * constant source blocks into one module block and reads the result from its value slot, once with
 * one voice and once with five.
 */
#include "engine/audioloop.h"
#include "engine/event.h"
#include "eventtest.h"
#include "kernel_fixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

using namespace qv;
using namespace qv::test;

namespace {

class Arithmetic : public ::testing::Test {
protected:
    // The log is static and so outlives a test: events left by an earlier one would otherwise
    // count here.
    void SetUp() override { TEventBench::sLog.clear(); }

    // An event module with a capture on each of its outputs.
    TMem* Module(int values, int outputs)
    {
        TMem* m = bench.Block(values, outputs);
        for (int out = 0; out < outputs; ++out)
            captures.push_back(bench.Capture(m, out));
        return m;
    }
    void Send(TMem* m, int handlerId, float v) { GetMonoEventFkt(handlerId)(m, 0, v); }
    // (output, value) of every event the module sent since the last call.
    std::vector<std::pair<int, float>> Sent()
    {
        // Walking the log on the outside keeps the order of arrival, so comparisons also check
        // which output was served first.
        std::vector<std::pair<int, float>> sent;
        for (const TReceived& r : TEventBench::sLog)
            for (size_t out = 0; out < captures.size(); ++out)
                if (captures[out] == r.target)
                    sent.emplace_back(int(out), r.value);
        TEventBench::sLog.clear();
        return sent;
    }
    using TSent = std::vector<std::pair<int, float>>;

    TEventBench bench;
    // The index here is the output number reported by Sent(), which holds only while the list
    // covers a single module.
    std::vector<TMem*> captures;
};

} // namespace

TEST_F(Arithmetic, EventAdderCombinesTheArrivingValueWithTheHeldOnes)
{
    TMem* add = Module(7, 1);
    Send(add, 4, 0.5f);      // input 2
    // Drops whatever the first value caused, so that the next check sees only the answer to input
    // 1: 0.25 + 0.5 held = 0.75.
    Sent();
    Send(add, 3, 0.25f);     // input 1
    EXPECT_EQ(Sent(), (TSent{{0, 0.75f}}));
    EXPECT_EQ(add->mpValues[1], 0.25f);
    EXPECT_EQ(add->mpValues[2], 0.5f);
}

TEST_F(Arithmetic, EventMultiplierUsesNeutralFactorsForSilentInputs)
{
    TMem* mult = Module(5, 1);
    mult->SetStartValues(0, 14);   // two-input event multiplier
    // The other input has had no event and counts as 1, so 3 passes unchanged; the 2 that follows
    // meets the held 3 and gives 6.
    Send(mult, 11, 3.0f);
    EXPECT_EQ(Sent(), (TSent{{0, 3.0f}}));
    Send(mult, 10, 2.0f);
    EXPECT_EQ(Sent(), (TSent{{0, 6.0f}}));
}

TEST_F(Arithmetic, DivisionsSendZeroForAZeroDivisor)
{
    TMem* recip = Module(2, 1);
    Send(recip, 14, 0.0f);
    Send(recip, 14, 4.0f);
    EXPECT_EQ(Sent(), (TSent{{0, 0.0f}, {0, 0.25f}}));

    // Without this the divider's only output would be reported as 1, behind the reciprocal's
    // capture.
    captures.clear();
    TMem* div = Module(3, 1);
    Send(div, 15, 5.0f);     // X with Y still 0
    Send(div, 16, 2.0f);     // Y
    Send(div, 16, 0.0f);
    EXPECT_EQ(Sent(), (TSent{{0, 0.0f}, {0, 2.5f}, {0, 0.0f}}));
}

TEST_F(Arithmetic, InvertMergeAndSquareRoot)
{
    TMem* m = Module(1, 1);
    Send(m, 9, 2.0f);
    EXPECT_EQ(Sent(), (TSent{{0, -2.0f}}));
    // Merge passes a value on only if it differs from the last: three events in, two out.
    for (float v : {0.3f, 0.3f, 0.4f})
        Send(m, 17, v);
    EXPECT_EQ(Sent(), (TSent{{0, 0.3f}, {0, 0.4f}}));
    // A negative input gives 0 rather than NaN.
    Send(m, 209, -4.0f);
    Send(m, 209, 9.0f);
    EXPECT_EQ(Sent(), (TSent{{0, 0.0f}, {0, 3.0f}}));
}

TEST_F(Arithmetic, SinCosOfOnePeriodPerUnit)
{
    TMem* m = Module(2, 2);
    struct Case {
        float in, sin, cos;
    } cases[] = {{0.25f, 1.0f, 0.0f}, {-0.25f, -1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {0.125f, 0.70710678f, 0.70710678f}};
    for (const Case& c : cases) {
        Send(m, 208, c.in);
        TSent sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].first, 0);
        EXPECT_NEAR(sent[0].second, c.sin, 1e-6f) << c.in;
        EXPECT_EQ(sent[1].first, 1);
        EXPECT_NEAR(sent[1].second, c.cos, 1e-6f) << c.in;
    }
}

TEST_F(Arithmetic, ModuloSendsRemainderThenFlooredQuotient)
{
    TMem* m = Module(4, 2);
    struct Case {
        // The quotient rounds down, so -1 by 3 gives -1 and the remainder is -1 + 3 = 2; a zero
        // divisor gives 0 on both outputs.
        float a, b, mod, div;
    } cases[] = {{7, 3, 1, 2}, {-1, 3, 2, -1}, {5, 0, 0, 0}, {7.5f, 2, 1.5f, 3}};
    for (const Case& c : cases) {
        Send(m, 211, c.b);
        // Setting the divisor may itself send events; only those caused by the dividend are
        // compared.
        Sent();
        Send(m, 210, c.a);
        EXPECT_EQ(Sent(), (TSent{{0, c.mod}, {1, c.div}})) << c.a << " mod " << c.b;
    }
}

TEST_F(Arithmetic, OrderSendsOneValueOnThreeOutputs)
{
    TMem* m = Module(3, 3);
    Send(m, 206, 0.5f);
    EXPECT_EQ(Sent(), (TSent{{0, 0.5f}, {1, 0.5f}, {2, 0.5f}}));
}

TEST(ArithmeticKernels, ComputeEveryVoice)
{
    struct Case {
        TModuleType type;
        std::initializer_list<float> inputs;
        float expected;
    } cases[] = {
        {types::kAdd2, {1, 2}, 3},
        {types::kAdd16, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 16},
        {types::kInvert, {2}, -2},
        {types::kMult6, {1, 2, 3, 1, 1, 2}, 12},
        {types::kReciprocal, {0}, 0},
        {types::kReciprocal, {4}, 0.25f},
        {types::kDivide, {3, 0}, 0},
        {types::kDivide, {3, 2}, 1.5f},
    };
    for (const Case& c : cases) {
        for (int voices : {1, 5}) {
            TEventBench bench;
            int n = int(c.inputs.size());
            std::vector<TMem*> sources;
            for (float v : c.inputs) {
                TMem* s = bench.Block(1, 0, voices);
                s->FillSlots(0, 1, v);
                sources.push_back(s);
            }
            TMem* m = bench.Block(1, 0, voices, n);
            for (int i = 0; i < n; ++i)
                m->mppInputs[i] = sources[size_t(i)]->SlotSignal(0);
            const TKernelQuery q = QueryOf(c.type, m);
            (voices == 1 ? GetMonoAudioFkt(q) : GetPolyAudioFkt(q))(m);
            for (int v = 0; v < voices; ++v)
                EXPECT_EQ(m->Value(0, v), c.expected) << "type " << c.type << " voice " << v;
        }
    }
}
