/*
 * Tests the converters that a numeric code selects for moving frames between int16 and float
 * buffers laid out as mono, interleaved or planar. A converter takes a source container and index,
 * a destination container and index, and a frame count, where a container is an array of channel
 * pointers. The checks cover scaling, channel averaging, start indices, plain copies, and codes
 * that select nothing.
 */
#include "sound/converters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace qv;

namespace {

TSampleConverter Converter(int code)
{
    TSampleConverter slot = nullptr;
    SelectSampleConverter(slot, code);
    return slot;
}

// Runs a mono or interleaved converter whose source is int16 or float
// (by code) on the values and answers what it wrote, as doubles.
std::vector<double> RunConverter(int code, const std::vector<double>& in, int frames, int outSamples)
{
    // Codes in neither range, such as 73, run int16 to int16.
    const bool floatSource = code >= 54 && code <= 62;
    const bool floatDestination = code >= 18 && code <= 26;
    std::vector<int16_t> ints(in.begin(), in.end());
    std::vector<float> floats(in.begin(), in.end());
    // The filler 99 makes an output that the converter did not write show up as a wrong value.
    std::vector<int16_t> intsOut(size_t(outSamples), 99);
    std::vector<float> floatsOut(size_t(outSamples), 99.0f);
    void* src[] = {floatSource ? static_cast<void*>(floats.data()) : ints.data()};
    void* dst[] = {floatDestination ? static_cast<void*>(floatsOut.data()) : intsOut.data()};
    Converter(code)(src, 0, dst, 0, frames);
    return floatDestination ? std::vector<double>(floatsOut.begin(), floatsOut.end())
                            : std::vector<double>(intsOut.begin(), intsOut.end());
}

} // namespace

TEST(SampleConverters, ConvertAndMixAsTheirCodesSay)
{
    struct TCase {
        int code;
        std::vector<double> in;
        int frames;
        std::vector<double> out;
    };
    // The scale is 32767 both ways and fractions are cut toward zero: 100 and 201 average to 150.5
    // and give 150, -3 and 0 give -1. Nothing is clipped: 1.5 becomes 49150, which as an int16 is
    // -16386.
    const TCase cases[] = {
        {54, {1.0, 1.5, -0.00001}, 3, {32767, -16386, 0}},                 // float mono -> int16 mono
        {73, {100, 201, -3, 0}, 2, {150, -1}},                             // int16 interleaved -> int16 mono
        {18, {32767, -32768}, 2, {1.0, double(-1.0000305f)}},              // int16 mono -> float mono
        {57, {0.5, -0.5, 1.0, 0.0}, 2, {0, 16383}},                        // float interleaved -> int16 mono
        {21, {32767}, 1, {1.0, 1.0}},                                      // int16 mono -> float interleaved
    };
    for (const TCase& c : cases) {
        const std::vector<double> out = RunConverter(c.code, c.in, c.frames, int(c.out.size()));
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_NEAR(out[i], c.out[i], 1e-6) << "code " << c.code << ", sample " << i;
    }
}

TEST(SampleConverters, MoveStereoBetweenLayoutsFromTheirIndices)
{
    // 24: int16 mono -> float planar (both channels); 61: float planar -> int16 interleaved.
    std::vector<int16_t> mono = {0, 32767, -32767};
    std::vector<float> left(4, 9.0f), right(4, 9.0f);
    void* monoContainer[] = {mono.data()};
    void* planar[] = {left.data(), right.data()};
    // Reads mono from index 1 and writes both channels from index 2, so the two 9.0 fillers in
    // front must survive.
    Converter(24)(monoContainer, 1, planar, 2, 2);
    EXPECT_EQ(left, (std::vector<float>{9.0f, 9.0f, left[2], left[3]}));
    EXPECT_FLOAT_EQ(left[2], 1.0f);
    EXPECT_FLOAT_EQ(right[3], -1.0f);

    std::vector<int16_t> interleaved(4, 7);
    void* interleavedContainer[] = {interleaved.data()};
    Converter(61)(planar, 2, interleavedContainer, 0, 2);
    EXPECT_EQ(interleaved, (std::vector<int16_t>{32767, 32767, -32767, -32767}));
}

TEST(SampleConverters, ThirtyTwoBitCodesCopyWordsOrAverageFloats)
{
    std::vector<float> interleaved = {0.5f, 0.25f, -1.0f, 1.0f};
    std::vector<float> mono(2);
    void* src[] = {interleaved.data()};
    void* dst[] = {mono.data()};
    // 0.5 and 0.25 average to 0.375, -1 and 1 to 0.
    Converter(91)(src, 0, dst, 0, 2);
    EXPECT_EQ(mono, (std::vector<float>{0.375f, 0.0f}));

    std::vector<float> copy(4);
    void* out[] = {copy.data()};
    Converter(94)(src, 0, out, 0, 2);
    EXPECT_EQ(copy, interleaved);
}

TEST(SampleConverters, CodesOutsideTheGroupsLeaveTheSlot)
{
    for (int code : {0, 17, 27, 53, 63, 71, 81, 89, 99}) {
        // Code 90 does select a converter, so the slot starts out non-null and a reset to null
        // would be noticed too.
        TSampleConverter slot = Converter(90);
        const TSampleConverter before = slot;
        SelectSampleConverter(slot, code);
        EXPECT_EQ(slot, before) << code;
    }
    for (int code = 18; code <= 98; ++code) {
        if ((code <= 26) || (code >= 54 && code <= 62) || (code >= 72 && code <= 80) || code >= 90) {
            EXPECT_NE(Converter(code), nullptr) << code;
        }
    }
}
