/*
 * Converts blocks of sample frames between number types and channel layouts, with a separate
 * function instantiated for each combination. SelectSampleConverter looks a code up in constant
 * tables and stores the function's address, which the caller then runs on its own arrays. Inside
 * Convert, TFrames hides the layout, ConvertSample the number type, and Mean folds two channels
 * into one.
 */
#include "sound/converters.h"

#include "sound/samplewords.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qv {
namespace {

enum TLayout { kMono = 0, kInterleaved = 1, kPlanar = 2 };

// 32-bit words moved without change.
struct TWord {
    uint32_t bits;
};

constexpr float kIntToFloat = float(1.0 / 32767.0);

template <typename To, typename From> To ConvertSample(From x)
{
    // Back to integers, 0.5 gives 16383.5 and is cut to 16383, while 1.5 gives 49150, whose low 16
    // bits read as -16386.
    if constexpr (std::is_same_v<From, int16_t> && std::is_same_v<To, float>)
        return float(x) * kIntToFloat;
    else if constexpr (std::is_same_v<From, float> && std::is_same_v<To, int16_t>)
        return int16_t(TruncateToInt32(double(x) * 32767.0));
    else
        return x;
}

// The mean of a stereo frame in the destination's type.
template <typename To, typename From> To Mean(From left, From right)
{
    // The sum is formed in 32 bits, so 32767 + 32767 does not overflow, and the division rounds
    // toward zero: -3 and 0 give -1. Floats bound for integers are truncated per channel before
    // the mean. Raw words have no mean, so the left one is taken.
    if constexpr (std::is_same_v<From, int16_t> && std::is_same_v<To, int16_t>)
        return int16_t((int32_t(left) + int32_t(right)) / 2);
    else if constexpr (std::is_same_v<To, int16_t>)
        return int16_t((int32_t(ConvertSample<int16_t>(left)) + int32_t(ConvertSample<int16_t>(right))) / 2);
    else if constexpr (std::is_same_v<To, float>)
        return (ConvertSample<float>(left) + ConvertSample<float>(right)) * 0.5f;
    else
        return left;
}

template <typename T, int Layout> struct TFrames {
    T* left;
    T* right;
    TFrames(void* const* container, int index)
    {
        // The second array pointer is read only for planar data, so other containers need just
        // one. Interleaved frame 3 starts at sample 6. For mono, right is no channel, and Convert
        // does not use it.
        T* first = static_cast<T*>(container[0]);
        if constexpr (Layout == kPlanar) {
            left = first + index;
            right = static_cast<T*>(container[1]) + index;
        } else {
            left = first + (Layout == kInterleaved ? 2 * index : index);
            right = left + 1;
        }
    }
    // The left (or only) and right samples of frame i.
    T& Left(int i) const { return Layout == kInterleaved ? left[2 * i] : left[i]; }
    T& Right(int i) const { return Layout == kInterleaved ? right[2 * i] : right[i]; }
};

template <typename From, typename To, int SourceLayout, int DestinationLayout>
void Convert(void* const* source, int sourceIndex, void* const* destination, int destinationIndex, int count)
{
    const TFrames<From, SourceLayout> in(source, sourceIndex);
    const TFrames<To, DestinationLayout> out(destination, destinationIndex);
    if constexpr (std::is_same_v<From, To> && SourceLayout == DestinationLayout) {
        // Unchanged samples: block moves.
        const size_t bytes = sizeof(From) * size_t(count) * (SourceLayout == kInterleaved ? 2 : 1);
        // memmove lets the two ranges overlap. The byte count already covers both interleaved
        // channels; planar data needs a second move.
        std::memmove(out.left, in.left, bytes);
        if constexpr (SourceLayout == kPlanar)
            std::memmove(out.right, in.right, sizeof(From) * size_t(count));
    } else if constexpr (DestinationLayout == kMono) {
        for (int i = 0; i < count; ++i)
            out.Left(i) = SourceLayout == kMono ? ConvertSample<To>(in.Left(i)) : Mean<To>(in.Left(i), in.Right(i));
    } else {
        for (int i = 0; i < count; ++i) {
            // Both inputs are read before either output is written, so storing the left sample
            // cannot change this frame's right input if the arrays share memory.
            const From left = in.Left(i);
            const From right = SourceLayout == kMono ? left : in.Right(i);
            out.Left(i) = ConvertSample<To>(left);
            out.Right(i) = ConvertSample<To>(right);
        }
    }
}

// The nine converters of one pair of types, indexed 3 x a + b, where a is the
// layout of the `aSide` type and b of the other.
template <typename From, typename To, bool aIsSource> constexpr std::array<TSampleConverter, 9> Group()
{
    // A and B are the a and b of the code; aIsSource decides which of them is the source layout.
    // Code 21 has offset 3, so a = 1 and b = 0: mono integers to interleaved floats. Code 57 has
    // the same offset but averages interleaved floats into mono integers.
    auto pick = []<int A, int B>() -> TSampleConverter {
        if constexpr (aIsSource)
            return &Convert<From, To, A, B>;
        else
            return &Convert<From, To, B, A>;
    };
    return {pick.template operator()<0, 0>(), pick.template operator()<0, 1>(), pick.template operator()<0, 2>(),
            pick.template operator()<1, 0>(), pick.template operator()<1, 1>(), pick.template operator()<1, 2>(),
            pick.template operator()<2, 0>(), pick.template operator()<2, 1>(), pick.template operator()<2, 2>()};
}

constexpr auto kIntToFloatGroup = Group<int16_t, float, false>();
constexpr auto kFloatToIntGroup = Group<float, int16_t, true>();
constexpr auto kIntToIntGroup = Group<int16_t, int16_t, false>();
constexpr auto kWordGroup = Group<TWord, TWord, false>();

} // namespace

void SelectSampleConverter(TSampleConverter& slot, int code)
{
    // 91 and 92 must be tested before the range 90 to 98, whose word converters would keep only
    // the left channel.
    if (code >= 18 && code <= 26)
        slot = kIntToFloatGroup[size_t(code - 18)];
    else if (code >= 54 && code <= 62)
        slot = kFloatToIntGroup[size_t(code - 54)];
    else if (code >= 72 && code <= 80)
        slot = kIntToIntGroup[size_t(code - 72)];
    else if (code == 91)
        slot = &Convert<float, float, kInterleaved, kMono>;
    else if (code == 92)
        slot = &Convert<float, float, kPlanar, kMono>;
    else if (code >= 90 && code <= 98)
        slot = kWordGroup[size_t(code - 90)];
}

} // namespace qv
