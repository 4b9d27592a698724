// Which kernel and handler the sample modules give for a type, quality,
// stereo map, frequency input and event id.
#include "sampling/selection.h"

#include "devices/kernelbinding.h"
#include "engine/polyevent.h"
#include "model/catalogue/moduletypes.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::sampling;

namespace {

// Each N gives a function of its own, so its address tells which table entry was chosen. The body
// can stay empty because the tests compare addresses and do not run the kernel.
template <int N> void Kernel(TMem*) {}

// Rows shaped like the module families the rules are about: a type with one
// kernel that plays suspended (a tape deck), one whose qualities 1 and 2 share
// a kernel and that has no poly form, and one with stereo variants.
constexpr TSampKernelRow kRows[] = {
    [] {
        // The lambda is called on the spot so that playsSuspended can be set on the row while the
        // table stays constexpr. The empty last argument leaves the row without poly kernels.
        TSampKernelRow row = QualityRow(types::kTapedeck1.number, {Kernel<1>, Kernel<1>, Kernel<1>}, {});
        row.playsSuspended = true;
        return row;
    }(),
    QualityRow(types::kModDelay.number, {Kernel<2>, Kernel<3>, Kernel<3>}, {Kernel<4>, Kernel<5>, Kernel<5>}),
    StereoRow(types::kLookup.number, {{{Kernel<6>, Kernel<7>, Kernel<8>}, {Kernel<9>, Kernel<10>, Kernel<11>}}}, {}),
};

// One lookup and its answer. Quality 0 to 2 index a row's kernels, 3 is suspended, and an expected
// nullptr means that no kernel is given.
struct TSelectCase {
    TModuleType type;
    int quality, stereo;
    bool poly;
    TAudioFkt expected;
};

TEST(SampleSelection, KernelsFollowQualityStereoAndFormAndSuspensionSilencesAllButTheDecks)
{
    // The rows are tried at their edges: qualities 4 and -1 lie outside the table and must give
    // nullptr rather than read past it. For kLookup at quality 2, stereo 0 takes the third kernel
    // of the first triple, Kernel<8>, and stereo 5 the third of the second, Kernel<11>.
    const TSelectCase cases[] = {
        {types::kTapedeck1, 3, 1, false, Kernel<1>},   // the deck keeps its kernel while suspended
        {types::kTapedeck1, 1, 1, true, nullptr},      // ... and has no poly form
        {types::kModDelay, 1, 1, false, Kernel<3>},  // qualities 1 and 2 share a kernel
        {types::kModDelay, 2, 1, false, Kernel<3>},
        {types::kModDelay, 0, 1, true, Kernel<4>},
        {types::kModDelay, 3, 1, false, nullptr},    // suspended
        {types::kModDelay, 4, 1, false, nullptr},
        {types::kModDelay, -1, 1, false, nullptr},
        {{kCategorySource, types::kModDelay.number}, 1, 1, false, nullptr}, // only category 0 is served
        {types::kLookup, 2, 0, false, Kernel<8>},
        {types::kLookup, 2, 5, false, Kernel<11>}, // any non-zero stereo word is stereo
        {types::kExpPitchEvent, 0, 1, false, nullptr}, // a type no row holds
    };
    for (const TSelectCase& c : cases)
        EXPECT_EQ(SelectSampKernel(kRows, c.type.category, c.type.number, c.quality, c.stereo, 0, c.poly), c.expected)
            << "type " << c.type.number << " quality " << c.quality << " poly " << c.poly;
}

// Runs against the real tables, counting the different kernels over 2 forms x 2 stereo values x 3
// qualities = 12 lookups per type.
TEST(SampleSelection, EachSamplePlayerHasADistinctKernelPerQualityFormAndChannelsAndNoneSuspended)
{
    for (TModuleType type : {types::kSampler, types::kSamplerFm, types::kLookup, types::kResynth, types::kPitchFormer}) {
        std::vector<TAudioFkt> seen;
        for (bool poly : {false, true})
            for (int stereo : {0, 1})
                for (int quality = 0; quality < 3; ++quality) {
                    TAudioFkt k = poly ? GetPolySampAudioFkt(type.category, type.number, quality, stereo, 0)
                                       : GetMonoSampAudioFkt(type.category, type.number, quality, stereo, 0);
                    ASSERT_NE(k, nullptr) << type.number;
                    // Repeats are allowed here and kept out of the list, since a type that ignores
                    // the stereo word answers the same kernel for both values.
                    if (std::find(seen.begin(), seen.end(), k) == seen.end())
                        seen.push_back(k);
                }
        // Types that read two channels need all 12 kernels. The two samplers give the same kernel
        // for stereo 0 and 1, which leaves 2 forms x 3 qualities = 6.
        const bool readsTwoChannels = type == types::kLookup || type == types::kResynth || type == types::kPitchFormer;
        EXPECT_EQ(seen.size(), readsTwoChannels ? 12u : 6u) << type.number;
        EXPECT_EQ(GetMonoSampAudioFkt(type.category, type.number, 3, 1, 0), nullptr);
        EXPECT_EQ(GetPolySampAudioFkt(type.category, type.number, 3, 1, 0), nullptr);
        EXPECT_EQ(GetMonoSampAudioFkt(kCategorySource, type.number, 2, 1, 0), nullptr);
    }
    // The counts above are taken per type, so they would not notice two types sharing kernels;
    // this compares the two samplers directly.
    EXPECT_NE(GetMonoSampAudioFkt(kCategoryModule, types::kSampler.number, 2, 0, 0),
              GetMonoSampAudioFkt(kCategoryModule, types::kSamplerFm.number, 2, 0, 0));
}

TEST(SampleSelection, TheSamplerLoopHasTwelveKernelsPerFormByChannelsFrequencyInputAndQuality)
{
    // The list is kept across both forms, so a poly kernel that equals a mono one fails too: 2
    // forms x 2 stereo x 2 frequency values x 3 qualities make 24 different kernels.
    std::vector<TAudioFkt> seen;
    for (bool poly : {false, true})
        for (int stereo : {0, 1})
            for (int freq : {0, 1})
                for (int quality = 0; quality < 3; ++quality) {
                    TAudioFkt k = poly ? GetPolySampAudioFkt(kCategoryModule, types::kSamplerLoop.number, quality, stereo, freq)
                                       : GetMonoSampAudioFkt(kCategoryModule, types::kSamplerLoop.number, quality, stereo, freq);
                    ASSERT_NE(k, nullptr);
                    // Unlike the test above, a repeat is an error here, because every argument
                    // must change the kernel.
                    EXPECT_EQ(std::find(seen.begin(), seen.end(), k), seen.end());
                    seen.push_back(k);
                }
    EXPECT_EQ(GetMonoSampAudioFkt(kCategoryModule, types::kSamplerLoop.number, 3, 1, 1), nullptr);
}

TEST(SampleSelection, HandlerIdsHaveAMonoAndAPolyHandlerAndOthersNone)
{
    for (int id : {129, 130, 131, 132, 133, 134, 144}) {
        EXPECT_NE(GetMonoSampEventFkt(id), nullptr) << id;
        EXPECT_NE(GetPolySampEventFkt(id), nullptr) << id;
        // The two forms must differ, so that a mono handler is not handed out for a poly module or
        // the other way round.
        EXPECT_NE(GetMonoSampEventFkt(id), GetPolySampEventFkt(id)) << id;
    }
    // 128 and 145 sit just outside the lowest and highest handled ids, and -1 checks that a
    // negative id is answered with nullptr.
    for (int id : {59, 61, 128, 145, 240, -1}) {
        EXPECT_EQ(GetMonoSampEventFkt(id), nullptr) << id;
        EXPECT_EQ(GetPolySampEventFkt(id), nullptr) << id;
    }
}

TEST(SampleSelection, OnceInstalledTheEngineAsksTheSampleModulesFirst)
{
    // The install must come before the lookups below, which go through the engine's own entry
    // points. Nothing here undoes it, so it stays in force for tests that run later in the same
    // process.
    InstallSampleModules();
    // A first argument of 1 must lead to the mono handler and 4 to the poly one.
    EXPECT_EQ(GetEventFkt(1, 130), GetMonoSampEventFkt(130));
    EXPECT_EQ(GetEventFkt(4, 144), GetPolySampEventFkt(144));
    const TKernelSelectors selectors;
    EXPECT_EQ(selectors.monoSamp(kCategoryModule, types::kSampler.number, 1, 0, 0),
              GetMonoSampAudioFkt(kCategoryModule, types::kSampler.number, 1, 0, 0));
    EXPECT_EQ(selectors.polySamp(kCategoryModule, types::kLookup.number, 0, 1, 0),
              GetPolySampAudioFkt(kCategoryModule, types::kLookup.number, 0, 1, 0));
}

} // namespace
