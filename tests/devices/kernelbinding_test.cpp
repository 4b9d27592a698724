// Which kernel a module gets, and in which order the selectors are asked.
#include "devices/kernelbinding.h"

#include "engine/audioloop.h"
#include "engine/kernels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv;

namespace {

std::vector<std::string> gAsked;
// The one lookup that answers; every other one answers none.
std::string gAnswering;

void Found(TMem*) {}

// Logs before it decides, so a lookup that refuses leaves its trace in the order too.
TAudioFkt Answer(const char* name)
{
    gAsked.push_back(name);
    return gAnswering == name ? Found : nullptr;
}

// With the name as a template argument, each lookup is a plain function of its own that needs no
// captured state.
template <const char* kName> TAudioFkt Samp(int, int, int, int) { return Answer(kName); }
template <const char* kName> TAudioFkt Plain(int, int) { return Answer(kName); }
template <const char* kName> TAudioFkt Selector(const TModuleFacts&) { return Answer(kName); }
template <const char* kName> TAudioFkt SampSelector(int, int, int, int, int) { return Answer(kName); }

// Named arrays, since a string literal cannot be a template argument.
constexpr char kSamp24[] = "samp2to4", kSamp58[] = "samp5to8", kSamp[] = "samp", kPoly24[] = "poly2to4",
               kPoly58[] = "poly5to8", kPolyLib[] = "polyLib", kSampCalc[] = "sampCalc", kPolyCalc[] = "polyCalc",
               kMono[] = "mono", kPoly[] = "poly", kMonoLadder[] = "monoLadder", kPolyLadder[] = "polyLadder",
               kMonoSamp[] = "monoSamp", kPolySamp[] = "polySamp";

// Filled by position: two slots of the same signature, swapped, would still compile and show only
// as wrong names in the log.
const TKernelLibrary kLibrary{Samp<kSamp24>,  Samp<kSamp58>,   Samp<kSamp>,     Plain<kPoly24>,
                              Plain<kPoly58>, Plain<kPolyLib>, Samp<kSampCalc>, Plain<kPolyCalc>};

struct TBinding : ::testing::Test {
    TBinding()
    {
        selectors.mono = Selector<kMono>;
        selectors.poly = Selector<kPoly>;
        selectors.monoLadder = Selector<kMonoLadder>;
        selectors.polyLadder = Selector<kPolyLadder>;
        selectors.monoSamp = SampSelector<kMonoSamp>;
        selectors.polySamp = SampSelector<kPolySamp>;
        gAsked.clear();
        gAnswering.clear();
    }
    ~TBinding() override { mem.FreeAll(); }

    // Frees the block of the call before, so a test may call it in a loop. The facts point to the
    // one shared block: those of an earlier call see the voices of the latest.
    TModuleFacts Module(TModuleType type, int voices)
    {
        mem.FreeAll();
        mem.Init(nullptr, 1, 2, 0, voices);
        mem.AllocateVoiceData();
        return {.category = type.category, .number = type.number, .mem = &mem};
    }

    // Value-initialised, because FreeAll runs on it before the first Init.
    TMem mem{};
    TKernelSelectors selectors;
};

TEST_F(TBinding, OnlyOrdinaryModulesAndSourcesWithStateHaveKernels)
{
    gAnswering = "mono";
    for (TModuleType type :
         {types::kMacro, types::kInTerminalPolyAudio, types::kOutTerminalPolyAudio, types::kInstrument})
        EXPECT_EQ(GetAudioFkt(Module(type, 1), selectors, &kLibrary, true), nullptr);
    // The facts hold a pointer to the block, so freeing its voice data afterwards shows through
    // them.
    TModuleFacts stateless = Module(types::kAdd3, 1);
    mem.FreeVoiceData();
    EXPECT_EQ(GetAudioFkt(stateless, selectors, &kLibrary, true), nullptr);
    EXPECT_EQ(GetAudioCalcFkt(stateless, selectors, &kLibrary, true), nullptr);
    EXPECT_TRUE(gAsked.empty());
}

TEST_F(TBinding, MonoModuleOfAPolyOnlyTypeGetsThePolyKernel)
{
    // One voice asks the mono pair first; both refuse, and the poly pair follows. The library is
    // passed but leaves no name in the log.
    gAnswering = "poly";
    EXPECT_EQ(GetAudioFkt(Module(types::kSequencer16, 1), selectors, &kLibrary, true), Found);
    EXPECT_EQ(gAsked, (std::vector<std::string>{"monoSamp", "mono", "polySamp", "poly"}));
}

TEST_F(TBinding, SearchOrderWithAndWithoutTheKernelLibrary)
{
    // Nothing answers, so each search runs to its end. Six voices ask the 5to8 slots, three the
    // 2to4 slots, twelve neither; without simd or without a library only the two selectors remain.
    struct TCase {
        int voices;
        bool simd;
        const TKernelLibrary* library;
        std::vector<std::string> asked;
    } cases[] = {
        {6, true, &kLibrary, {"samp5to8", "samp", "poly5to8", "polyLib", "polySamp", "poly"}},
        {3, true, &kLibrary, {"samp2to4", "samp", "poly2to4", "polyLib", "polySamp", "poly"}},
        {12, true, &kLibrary, {"samp", "polyLib", "polySamp", "poly"}},
        {3, false, &kLibrary, {"polySamp", "poly"}},
        {3, true, nullptr, {"polySamp", "poly"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.voices << " voices, simd " << c.simd);
        gAsked.clear();
        EXPECT_EQ(GetAudioFkt(Module(types::kSampler, c.voices), selectors, c.library, c.simd), nullptr);
        EXPECT_EQ(gAsked, c.asked);
    }
    gAsked.clear();
    gAnswering = "samp";   // the first kernel found wins
    EXPECT_EQ(GetAudioFkt(Module(types::kSampler, 6), selectors, &kLibrary, true), Found);
    EXPECT_EQ(gAsked, (std::vector<std::string>{"samp5to8", "samp"}));
}

TEST_F(TBinding, LadderFiltersNeverAskTheLibrary)
{
    // Eight voices with simd would put another type in the 5to8 range. The log is not cleared
    // between the two calls, hence one entry from each.
    gAnswering = "polyLadder";
    EXPECT_EQ(GetAudioFkt(Module(types::kLadderF, 8), selectors, &kLibrary, true), Found);
    EXPECT_EQ(GetAudioCalcFkt(Module(types::kLadder, 8), selectors, &kLibrary, true), Found);
    EXPECT_EQ(gAsked, (std::vector<std::string>{"polyLadder", "polyLadder"}));
}

TEST_F(TBinding, MeasuringKernelsComeFromTheLibraryForPolyBlocks)
{
    // Both measuring slots refuse, so the search goes on through the ordinary order for four
    // voices, starting at samp2to4.
    EXPECT_EQ(GetAudioCalcFkt(Module(types::kSampler, 4), selectors, &kLibrary, true), nullptr);
    EXPECT_EQ(gAsked, (std::vector<std::string>{"sampCalc", "polyCalc", "samp2to4", "samp", "poly2to4", "polyLib",
                                                "polySamp", "poly"}));
}

TEST_F(TBinding, TheEngineSelectorsServeTheBasicTypes)
{
    const TKernelSelectors engine;
    // Points to the fixture's block, so this one query describes one voice after the first Module
    // call and five after the second.
    const TKernelQuery add{.category = types::kAdd2.category, .type = types::kAdd2.number, .mem = &mem};
    const TModuleFacts mono = Module(types::kAdd2, 1);
    EXPECT_EQ(GetAudioFkt(mono, engine, nullptr, false), GetMonoAudioFkt(add));
    const TModuleFacts poly = Module(types::kAdd2, 5);
    EXPECT_EQ(GetAudioFkt(poly, engine, nullptr, false), GetPolyAudioFkt(add));
    // Two null results would also compare equal above; this rules that out for the poly kernel.
    EXPECT_NE(GetAudioFkt(poly, engine, nullptr, false), nullptr);
}

TEST_F(TBinding, TheEngineSelectorsPickTheLadderKernelByQualityAndDistortion)
{
    const TKernelSelectors engine;
    for (int voices : {1, 5})
        for (int quality = 0; quality <= 3; ++quality)
            for (bool distortion : {false, true}) {
                // Made anew for each combination, with quality and distortion set afterwards, as
                // Module leaves both at their defaults.
                TModuleFacts ladder = Module(types::kLadderF, voices);
                ladder.quality = quality;
                ladder.distortion = distortion;
                EXPECT_EQ(GetAudioFkt(ladder, engine, &kLibrary, true),
                          GetLadderAudioFkt(types::kLadderF.number, quality, distortion, voices > 1));
            }
    // The fake library was on offer with simd in all sixteen combinations, yet none of its slots
    // was asked.
    EXPECT_TRUE(gAsked.empty());
}

} // namespace
