// The Static, Mod. and Diffuser Delay on a ring fed with a ramp, without a
// buffer, across a rebind, and in an ensemble rendered by the engine.
#include "sampling/binding.h"
#include "sampling/selection.h"
#include "sampling/statelayout.h"

#include "playedmodule.h"
#include "samplefixture.h"
#include "sound/delaybuffer.h"
#include "sound/modulesounds.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace qv;
using namespace qv::sampling;
using namespace qv::test;

namespace {

constexpr int kDlyIn = 1;
using D = TDelaySlot;

// A delay module whose input is fed with 1, 2, 3, ... (voice v adds 1000 v).
class DelayTest : public testing::Test {
protected:
    explicit DelayTest(TModuleType type = types::kStaticDelay, int voices = 1, int bufferMs = 1)
        : block(type, voices, kOneSamplePerMs)
    {
        GiveDelayLines(block, bufferMs);
    }
    int RingLength() const { return DelayBufferOf(block.module)->Lines()->length; }
    void SetDelay(float ms)
    {
        const bool poly = block.mem->IsPoly();
        const TEventFkt handler = poly ? GetPolySampEventFkt(60) : GetMonoSampEventFkt(60);
        for (int v = 0; v < block.mem->mNumVoices; ++v)
            handler(block.mem, v, ms);
    }
    void Run(int quality, int ticks)
    {
        const TModuleType type = block.module.GetType();
        const TAudioFkt kernel = block.mem->IsPoly() ? PolyKernel(type, quality) : MonoKernel(type, quality);
        ASSERT_NE(kernel, nullptr);
        for (int t = 0; t < ticks; ++t) {
            ++mInput;
            for (int v = 0; v < block.mem->mNumVoices; ++v)
                block.SetInput(kAudioIn, v, mInput + 1000.0f * float(v));
            kernel(block.mem);
        }
    }
    float Out(int voice = 0) const { return block.Slot(D::out, voice); }
    int32_t Word(int slot) const { return std::bit_cast<int32_t>(block.Slot(slot)); }
    float Input() const { return mInput; }

    TSampleBlock block;

private:
    float mInput = 0.0f;
};

TEST_F(DelayTest, StaticDelayReadsWholeSamplesBehindWithinTheRing)
{
    const float len = float(RingLength());
    ASSERT_GT(len, 20.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct TCase {
        float ms;
        float behind;
    } const cases[] = {{0, 0}, {1, 1}, {7.9f, 7}, {len - 1, len - 1}, {len, len - 1}, {1e9f, len - 1},
                       {-3, 0}, {nan, 0}};
    for (const TCase& c : cases) {
        SetDelay(c.ms);
        Run(0, 2 * RingLength());
        EXPECT_EQ(Out(), Input() - c.behind) << "Dly " << c.ms;
    }
}

TEST_F(DelayTest, ARebindKeepsTheWritePositionAndTheDelay)
{
    SetDelay(5);
    Run(0, 30);
    const int32_t write = Word(D::write);
    BindDelayVoices(block);
    EXPECT_EQ(Word(D::write), write);
    Run(0, 1);
    EXPECT_EQ(Out(), Input() - 5.0f);
}

class DelayPolyTest : public DelayTest {
protected:
    DelayPolyTest() : DelayTest(types::kStaticDelay, 2) {}
};

TEST_F(DelayPolyTest, EveryVoiceDelaysOnItsOwnLineByItsOwnTime)
{
    GetPolySampEventFkt(60)(block.mem, 0, 3.0f);
    GetPolySampEventFkt(60)(block.mem, 1, 9.0f);
    Run(0, 40);
    EXPECT_EQ(Out(0), Input() - 3.0f);
    EXPECT_EQ(Out(1), Input() + 1000.0f - 9.0f);
}

class ModDelayTest : public DelayTest {
protected:
    ModDelayTest() : DelayTest(types::kModDelay) {}
    void SetDly(float ms) { block.SetInput(kDlyIn, ms); }
};

TEST_F(ModDelayTest, InterpolatesBetweenTheSamplesAroundTheDelayOrTakesTheNearerOne)
{
    const float len = float(RingLength());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct TCase {
        int quality;
        float ms;
        float behind;
    } const cases[] = {
        {1, 10.25f, 10.25f}, {2, 10.25f, 10.25f}, {0, 10.75f, 10.0f}, {1, 0, 0},    {1, -2, 0},
        {1, nan, 0},         {0, -2, 0},          {1, 1e9f, len - 1},
        // From len - 1 on the second tap is the sample just written.
        {1, len - 0.5f, (len - 1) * 0.5f},
        {0, 1e9f, len - 1},
    };
    for (const TCase& c : cases) {
        SetDly(c.ms);
        Run(c.quality, 2 * RingLength());
        EXPECT_FLOAT_EQ(Out(), Input() - c.behind) << "quality " << c.quality << ", Dly " << c.ms;
    }
}

TEST_F(ModDelayTest, AnImpulseComesOutOnTheTwoTapsAroundTheDelay)
{
    SetDly(10.25f);
    const TAudioFkt kernel = MonoKernel(types::kModDelay, 1);
    std::vector<float> out;
    for (int t = 0; t < 14; ++t) {
        block.SetInput(kAudioIn, t == 0 ? 1.0f : 0.0f);
        kernel(block.mem);
        out.push_back(Out());
    }
    for (int t = 0; t < 14; ++t)
        EXPECT_FLOAT_EQ(out[size_t(t)], t == 10 ? 0.75f : t == 11 ? 0.25f : 0.0f) << "tick " << t;
}

TEST(ModDelay, WithoutABufferItComputesNothingAndWritesNowhere)
{
    TSampleBlock block(types::kModDelay, 1, kOneSamplePerMs);
    BindDelayVoice(block.module, -1);
    block.mem->mpValues[D::out] = 0.5f;
    block.SetInput(kDlyIn, -10.0f);
    for (int t = 0; t < 10000; ++t) {
        block.SetInput(kAudioIn, float(t));
        MonoKernel(types::kModDelay, t % 3)(block.mem);
    }
    EXPECT_EQ(block.Slot(D::out), 0.5f);
}

// Every voice of a poly Mod. Delay renders the bits it rendered before its
// kernel computed four voices at once: each voice at its own delay, swept
// through the ring and past both its ends, with NaN, infinite, huge and
// negative-zero delays among them, in both qualities. The figures are
// digests of every output and write position, as the voice-by-voice kernel
// computed them.
TEST(PolyModDelayBits, EveryVoiceRendersTheBitsOfTheVoiceByVoiceKernel)
{
    constexpr int kVoices = 11;  // two whole groups of four and a part
    const uint64_t digests[2] = {1586027717175958727u, 12097191606024434371u};  // [quality]
    for (int quality = 0; quality < 2; ++quality) {
        TSampleBlock block(types::kModDelay, kVoices, kOneSamplePerMs);
        GiveDelayLines(block, 40);
        const TAudioFkt kernel = PolyKernel(types::kModDelay, quality);
        TRenderDigest digest;
        for (int tick = 0; tick < 3000; ++tick) {
            for (int v = 0; v < kVoices; ++v) {
                block.SetInput(kAudioIn, v, std::sin(0.01f * float(tick) * float(v + 1)));
                block.SetInput(kDlyIn, v, -5.0f + std::fmod(0.031f * float(tick) * float(v + 1), 60.0f));
            }
            if (tick % 500 == 100) {
                block.SetInput(kDlyIn, 2, NAN);
                block.SetInput(kDlyIn, 5, INFINITY);
                block.SetInput(kDlyIn, 6, 1e12f);
                block.SetInput(kDlyIn, 9, -0.0f);
            }
            kernel(block.mem);
            for (int v = 0; v < kVoices; ++v) {
                digest.Add(block.Slot(D::out, v));
                digest.Add(std::bit_cast<uint32_t>(block.Slot(D::write, v)));
            }
        }
        EXPECT_EQ(digest.value, digests[quality]) << "quality " << quality;
    }
}

TEST(StaticDelay, WithoutABufferPassesItsInputThrough)
{
    TSampleBlock block(types::kStaticDelay, 1, kOneSamplePerMs);
    BindDelayVoice(block.module, -1);
    GetMonoSampEventFkt(60)(block.mem, 0, 100.0f);
    block.SetInput(kAudioIn, 0.25f);
    MonoKernel(types::kStaticDelay, 0)(block.mem);
    EXPECT_EQ(block.Slot(D::out), 0.25f);
}

// The allpass recurrence the Diffuser follows at Dly 0: v[t] = In - g (v[t-1] + 1e-12), out = g v[t] + v[t-1].
std::vector<float> AllpassOfDelayZero(const std::vector<float>& in, float g, bool sameSample)
{
    std::vector<float> out;
    float previous = 0.0f;
    for (float x : in) {
        const float v = float(double(x) - double(g) * (double(previous) + 1e-12));
        out.push_back(g * v + (sameSample ? v : previous));
        previous = v;
    }
    return out;
}

TEST(DiffuserDelay, AtDelayZeroIsAOneSampleAllpassAndWithoutABufferAddsTheValueJustWritten)
{
    const std::vector<float> in = {1.0f, 0.0f, -0.5f, 0.25f, 0.0f, 0.0f, 0.75f};
    for (const bool withBuffer : {true, false}) {
        TSampleBlock block(types::kDiffuserDelay, 1, kOneSamplePerMs);
        if (withBuffer)
            block.module.mpDelayBuffer.Reset(NewDelayBuffer(&block.module, 1, 1));
        BindDelayVoice(block.module, -1);
        GetMonoSampEventFkt(60)(block.mem, 0, 0.0f);
        GetMonoSampEventFkt(62)(block.mem, 0, 0.6f);
        const std::vector<float> expected = AllpassOfDelayZero(in, 0.6f, !withBuffer);
        for (size_t t = 0; t < in.size(); ++t) {
            block.SetInput(kAudioIn, in[t]);
            MonoKernel(types::kDiffuserDelay, 1)(block.mem);
            EXPECT_EQ(block.Slot(D::out), expected[t]) << (withBuffer ? "buffer" : "no buffer") << ", tick " << t;
        }
    }
}

// NaN or an infinity at the input comes out once and leaves the ring: with feedback it would
// otherwise come round again for ever, with and without a buffer.
TEST(DiffuserDelay, ANonFiniteInputDoesNotStayInTheRing)
{
    for (const bool withBuffer : {true, false})
        for (const float bad : {NAN, INFINITY}) {
            SCOPED_TRACE(testing::Message() << (withBuffer ? "buffer, " : "no buffer, ") << bad);
            TSampleBlock block(types::kDiffuserDelay, 1, kOneSamplePerMs);
            if (withBuffer)
                block.module.mpDelayBuffer.Reset(NewDelayBuffer(&block.module, 1, 20));
            BindDelayVoice(block.module, -1);
            GetMonoSampEventFkt(60)(block.mem, 0, 10.0f);
            GetMonoSampEventFkt(62)(block.mem, 0, 0.7f);
            const TAudioFkt kernel = MonoKernel(types::kDiffuserDelay, 1);
            for (int t = 0; t < 200; ++t) {
                block.SetInput(kAudioIn, t == 5 ? bad : 0.5f);
                kernel(block.mem);
                if (t > 5) {
                    ASSERT_TRUE(std::isfinite(block.Slot(D::out))) << "tick " << t;
                }
            }
        }
}

TEST(DiffuserDelay, DiffusionIsLimitedToPlusMinusOneAndThereIsNoPolyKernel)
{
    TSampleBlock block(types::kDiffuserDelay, 1, kOneSamplePerMs);
    for (const auto& [value, held] : {std::pair{2.0f, 1.0f}, {-3.0f, -1.0f}, {0.3f, 0.3f}}) {
        GetMonoSampEventFkt(62)(block.mem, 0, value);
        EXPECT_EQ(block.Slot(D::diffusion), held);
    }
    EXPECT_EQ(PolyKernel(types::kDiffuserDelay, 0), nullptr);
}

// ---- in the engine

// A slow sawtooth played straight to the left channel and through a delay of
// 10 ms (441 ticks at 44.1 kHz) to the right.
class DelayInTheEngine : public PlayedModuleTest {
protected:
    DelayInTheEngine() { InstallSoundLayer(); }
    // The patch, rebuilt and with its values sent; answers the modules it inserted.
    std::vector<TSModul*> Patch(TModuleType delayType)
    {
        TSModul* saw = Insert(types::kSawtooth);
        TSModul* delay = Insert(delayType);
        TSModul* out = Insert(types::kAudioOut);
        TSModul* one = Fader(0.0f, 1.0f);
        TSModul* time = Fader(0.0f, 10.0f);
        TSModul* level = Fader(-60.0f, 0.0f);
        Connect(one, 0, saw, 0);
        Connect(one, 0, saw, 1);
        Connect(saw, 0, delay, 1);
        Connect(time, 0, delay, 0);
        Connect(saw, 0, out, 2);
        Connect(delay, 0, out, 3);
        Connect(level, 0, out, 1);
        Rebuild();
        top->ResendValues(kInPlace);
        return {delay, saw, out, one, time, level};
    }
    void ExpectTheSignal441TicksLater(TModuleType delayType)
    {
        Patch(delayType);
        const std::vector<std::vector<float>> s = player->RenderChannels(40);
        const std::vector<float>& dry = s[0];
        const std::vector<float>& wet = s[1];
        ASSERT_GT(Peak(dry, 0), 0.1f);
        for (size_t t = 1000; t < dry.size(); t += 97)
            ASSERT_NEAR(wet[t], dry[t - 441], 1e-6f) << "tick " << t;
    }
};

TEST_F(DelayInTheEngine, StaticDelayPlaysTheSignal441TicksLater) { ExpectTheSignal441TicksLater(types::kStaticDelay); }
TEST_F(DelayInTheEngine, ModDelayPlaysTheSignal441TicksLater) { ExpectTheSignal441TicksLater(types::kModDelay); }

// A delay deleted from the tree while the engine runs keeps its module and
// buffer until a rebuild has taken its block out of the engine: the blocks
// computed in between still run its kernel, which reads the buffer (a freed
// one would show under ASan). Afterwards the wet side is silent.
TEST_F(DelayInTheEngine, ADeletedDelayKeepsItsBufferUntilTheEngineLeftIt)
{
    for (const TModuleType type : {types::kStaticDelay, types::kModDelay}) {
        SCOPED_TRACE(type.number);
        const std::vector<TSModul*> patch = Patch(type);
        ASSERT_GT(Peak(player->RenderChannels(10)[1], 0), 0.1f);
        top->DeleteModule(patch[0], true);
        player->RenderChannels(3);
        Rebuild();
        EXPECT_EQ(Peak(player->RenderChannels(3)[1], 0), 0.0f);
        for (size_t i = 1; i < patch.size(); ++i)
            top->DeleteModule(patch[i], true);
        Rebuild();
    }
}

} // namespace
