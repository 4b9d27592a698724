// Select 16's position input: step, bar and the picked input, sent in that order.
#include "sampling/binding.h"
#include "sampling/selection.h"

#include "samplefixture.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

// Input 0 is the length and inputs 1 to 16 are the choices, so step s reads input 1 + s.
constexpr int kLen = 0;
constexpr int kStp = 0, kBar = 1, kOut = 2;

// Input "k" carries 0.1 x (k + 1), so the value sent names the input.
void NumberInputs(TSampleBlock& b)
{
    for (int k = 0; k < 16; ++k)
        b.SetInput(1 + k, 0.1f * float(k + 1));
}

struct TPositionCase {
    float position;
    float length;  // NAN: Len unconnected
    int step;
    int bar;
};

TEST(Select16, PositionPicksStepBarAndInputAndSendsThemInOrder)
{
    // Step is the whole part of the position modulo the length, bar the quotient: 17.9 over 16
    // gives 1 and 1. An unconnected length counts as 16, 0.5 as 1 and 40 as 16, so position 40
    // gives step 8, bar 2. Negative and NAN positions give 0, and 1e20 stops at 2147483647 =
    // 134217727 x 16 + 15.
    const TPositionCase cases[] = {
        {17.9f, 16.0f, 1, 1},   {-3.0f, 16.0f, 0, 0},  {5.0f, NAN, 5, 0},        {21.0f, NAN, 5, 1},
        {7.0f, 0.5f, 0, 7},     {40.0f, 40.0f, 8, 2},  {9.0f, 4.0f, 1, 2},       {NAN, 4.0f, 0, 0},
        {1e20f, 16.0f, 15, 134217727},
    };
    for (const TPositionCase& c : cases) {
        TSampleBlock b(types::kSelect16);
        TSampleVoiceRef::BindMono(b.module);
        NumberInputs(b);
        if (!std::isnan(c.length))
            b.SetInput(kLen, c.length);
        GetMonoSampEventFkt(144)(b.mem, 0, c.position);
        // The same float expression as in NumberInputs, so the exact comparisons below hold.
        const float picked = 0.1f * float(c.step + 1);
        const std::vector<TCaught> expected = {
            {kStp, 0, float(c.step)}, {kBar, 0, float(c.bar)}, {kOut, 0, picked}};
        EXPECT_EQ(b.TakeCaught(), expected) << "Pos " << c.position << " Len " << c.length;
        EXPECT_EQ(b.Slot(kOut), picked);
    }
}

TEST(Select16, EachVoiceReadsItsOwnLengthAndInputsAndSendsWithItsNumber)
{
    TSampleBlock b(types::kSelect16, 4);
    for (int v = 0; v < 4; ++v)
        TSampleVoiceRef::BindPoly(b.module, v);
    NumberInputs(b);
    b.SetInput(kLen, 16.0f);
    // With length 3, position 7 gives step 1, bar 2; the length of 16 would give step 7, bar 0.
    b.SetInput(kLen, 2, 3.0f);
    b.SetInput(1 + 1, 2, -5.0f);
    GetPolySampEventFkt(144)(b.mem, 2, 7.0f);
    const std::vector<TCaught> expected = {{kStp, 2, 1.0f}, {kBar, 2, 2.0f}, {kOut, 2, -5.0f}};
    EXPECT_EQ(b.TakeCaught(), expected);
    EXPECT_EQ(b.Slot(kBar, 2), 2.0f);
    // An event for voice 2 must leave the slots of voice 1 as they were.
    EXPECT_EQ(b.Slot(kBar, 1), 0.0f);
}

} // namespace
