// Which kernel and handler the sample modules give for a type, quality,
// stereo map, frequency input and event id.
#include "sampling/selection.h"

#include "devices/kernelbinding.h"
#include "engine/polyevent.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::sampling;

namespace {

template <int N> void Kernel(TMem*) {}

// Rows shaped like the module families the rules are about: a type with one
// kernel that plays suspended (a tape deck), one whose qualities 1 and 2 share
// a kernel and that has no poly form, and one with stereo variants.
constexpr TSampKernelRow kRows[] = {
    [] {
        TSampKernelRow row = QualityRow(80, {Kernel<1>, Kernel<1>, Kernel<1>}, {});
        row.playsSuspended = true;
        return row;
    }(),
    QualityRow(120, {Kernel<2>, Kernel<3>, Kernel<3>}, {Kernel<4>, Kernel<5>, Kernel<5>}),
    StereoRow(136, {{{Kernel<6>, Kernel<7>, Kernel<8>}, {Kernel<9>, Kernel<10>, Kernel<11>}}}, {}),
};

struct TSelectCase {
    int category, type, quality, stereo;
    bool poly;
    TAudioFkt expected;
};

TEST(SampleSelection, KernelsFollowQualityStereoAndFormAndSuspensionSilencesAllButTheDecks)
{
    const TSelectCase cases[] = {
        {0, 80, 3, 1, false, Kernel<1>},   // the deck keeps its kernel while suspended
        {0, 80, 1, 1, true, nullptr},      // ... and has no poly form
        {0, 120, 1, 1, false, Kernel<3>},  // qualities 1 and 2 share a kernel
        {0, 120, 2, 1, false, Kernel<3>},
        {0, 120, 0, 1, true, Kernel<4>},
        {0, 120, 3, 1, false, nullptr},    // suspended
        {0, 120, 4, 1, false, nullptr},
        {0, 120, -1, 1, false, nullptr},
        {1, 120, 1, 1, false, nullptr},    // only category 0 is served
        {0, 136, 2, 0, false, Kernel<8>},
        {0, 136, 2, 5, false, Kernel<11>}, // any non-zero stereo word is stereo
        {0, 121, 0, 1, false, nullptr},    // a type no row holds
    };
    for (const TSelectCase& c : cases)
        EXPECT_EQ(SelectSampKernel(kRows, c.category, c.type, c.quality, c.stereo, 0, c.poly), c.expected)
            << "type " << c.type << " quality " << c.quality << " poly " << c.poly;
}

TEST(SampleSelection, EachSamplePlayerHasADistinctKernelPerQualityFormAndChannelsAndNoneSuspended)
{
    for (int type : {130, 131, 136, 173, 174}) {
        std::vector<TAudioFkt> seen;
        for (bool poly : {false, true})
            for (int stereo : {0, 1})
                for (int quality = 0; quality < 3; ++quality) {
                    TAudioFkt k = poly ? GetPolySampAudioFkt(0, type, quality, stereo, 0)
                                       : GetMonoSampAudioFkt(0, type, quality, stereo, 0);
                    ASSERT_NE(k, nullptr) << type;
                    if (std::find(seen.begin(), seen.end(), k) == seen.end())
                        seen.push_back(k);
                }
        const bool readsTwoChannels = type == 136 || type == 173 || type == 174;
        EXPECT_EQ(seen.size(), readsTwoChannels ? 12u : 6u) << type;
        EXPECT_EQ(GetMonoSampAudioFkt(0, type, 3, 1, 0), nullptr);
        EXPECT_EQ(GetPolySampAudioFkt(0, type, 3, 1, 0), nullptr);
        EXPECT_EQ(GetMonoSampAudioFkt(1, type, 2, 1, 0), nullptr);
    }
    EXPECT_NE(GetMonoSampAudioFkt(0, 130, 2, 0, 0), GetMonoSampAudioFkt(0, 131, 2, 0, 0));
}

TEST(SampleSelection, TheSamplerLoopHasTwelveKernelsPerFormByChannelsFrequencyInputAndQuality)
{
    std::vector<TAudioFkt> seen;
    for (bool poly : {false, true})
        for (int stereo : {0, 1})
            for (int freq : {0, 1})
                for (int quality = 0; quality < 3; ++quality) {
                    TAudioFkt k = poly ? GetPolySampAudioFkt(0, 135, quality, stereo, freq)
                                       : GetMonoSampAudioFkt(0, 135, quality, stereo, freq);
                    ASSERT_NE(k, nullptr);
                    EXPECT_EQ(std::find(seen.begin(), seen.end(), k), seen.end());
                    seen.push_back(k);
                }
    EXPECT_EQ(GetMonoSampAudioFkt(0, 135, 3, 1, 1), nullptr);
}

TEST(SampleSelection, HandlerIdsHaveAMonoAndAPolyHandlerAndOthersNone)
{
    for (int id : {129, 130, 131, 132, 133, 134, 144}) {
        EXPECT_NE(GetMonoSampEventFkt(id), nullptr) << id;
        EXPECT_NE(GetPolySampEventFkt(id), nullptr) << id;
        EXPECT_NE(GetMonoSampEventFkt(id), GetPolySampEventFkt(id)) << id;
    }
    for (int id : {59, 61, 128, 145, 240, -1}) {
        EXPECT_EQ(GetMonoSampEventFkt(id), nullptr) << id;
        EXPECT_EQ(GetPolySampEventFkt(id), nullptr) << id;
    }
}

TEST(SampleSelection, OnceInstalledTheEngineAsksTheSampleModulesFirst)
{
    InstallSampleModules();
    EXPECT_EQ(GetEventFkt(1, 130), GetMonoSampEventFkt(130));
    EXPECT_EQ(GetEventFkt(4, 144), GetPolySampEventFkt(144));
    const TKernelSelectors selectors;
    EXPECT_EQ(selectors.monoSamp(0, 130, 1, 0, 0), GetMonoSampAudioFkt(0, 130, 1, 0, 0));
    EXPECT_EQ(selectors.polySamp(0, 136, 0, 1, 0), GetPolySampAudioFkt(0, 136, 0, 1, 0));
}

} // namespace
