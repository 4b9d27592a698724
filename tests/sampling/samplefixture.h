// The sample and delay modules' engine blocks for tests. TSampleBlock is one
// module's block, built from its type's catalogue record and owned by a
// module of that type, with input signals the test sets and a capture target
// on every event output. Beside it: the sample kernel the engine picks for a
// type, the binding of a block's voices to its sample map or its delay lines
// as the module model binds them, and a digest of a render's bits for
// comparing a kernel's output word for word with an earlier form's. First,
// the input numbers and rates the tests of several modules share.
#pragma once

#include "model/catalogue/catalogue.h"
#include "model/modules/engineside.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "sampling/binding.h"
#include "sampling/samplevoice.h"
#include "sampling/selection.h"
#include "sound/delaybuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace qv::test {

// The inputs the sample players share: amplitude first, then frequency and start.
inline constexpr int kAmpl = 0, kFreq = 1, kStart = 2;
// The sample players' pitch handler.
inline constexpr int kPitchId = 129;
// The engine's rate the sample players' tests play at.
inline constexpr float kEngineRate = 44100.0f;
// The delays' audio input, and a block rate at which a delay in ms is one in samples.
inline constexpr int kAudioIn = 0;
inline constexpr float kOneSamplePerMs = 1.0f;

// An event a capture target received: the output it came from, the voice and the value.
struct TCaught {
    int out;
    int voice;
    float value;
    bool operator==(const TCaught&) const = default;
};

class TSampleBlock {
public:
    explicit TSampleBlock(TModuleType type, int voices = 1, float rateFactor = 1.0f / 44100.0f)
        : descriptor(*GetModuleDescriptor(type.category, type.number))
    {
        module.mCategory = type.category;
        module.mNumber = type.number;
        module.mFlags &= ~ModFlag::Inactive;
        mem = TMem::Alloc();
        mem->Init(&module, descriptor, voices);
        EXPECT_TRUE(mem->AllocateVoiceData());
        mem->mRateFactor = rateFactor;
        module.mpMem = mem;
        mSignals.resize(size_t(descriptor.signalSlots));
        sCaught.clear();
        for (int out = 0; out < descriptor.eventOutputSlots; ++out)
            AddCapture(out);
    }
    ~TSampleBlock()
    {
        module.mpMem = nullptr;
        mem->FreeAll();
        TMem::Free(mem);
        for (TTarget& t : mTargets) {
            sOutputOf.erase(t.mem);
            t.mem->FreeAll();
            TMem::Free(t.mem);
        }
    }
    // An ordinary module named by its number alone, as the kernel library's tests still name it.
    explicit TSampleBlock(int number, int voices = 1, float rateFactor = 1.0f / 44100.0f)
        : TSampleBlock(TModuleType{kCategoryModule, number}, voices, rateFactor)
    {
    }
    TSampleBlock(const TSampleBlock&) = delete;
    TSampleBlock& operator=(const TSampleBlock&) = delete;

    // Connects audio input slot `input` to a signal of `value` in every voice.
    void SetInput(int input, float value)
    {
        mSignals[size_t(input)].fill(value);
        mem->mppInputs[input] = mSignals[size_t(input)].data();
    }
    void SetInput(int input, int voice, float value)
    {
        mem->mppInputs[input] = mSignals[size_t(input)].data();
        mSignals[size_t(input)][size_t(voice)] = value;
    }
    float Slot(int slot, int voice = 0) const { return mem->Value(slot, voice); }

    // What the capture targets received since the last call, in order.
    std::vector<TCaught> TakeCaught()
    {
        std::vector<TCaught> caught;
        caught.swap(sCaught);
        return caught;
    }

    const TModuleDescriptor& descriptor;
    TSModul module{nullptr, nullptr};
    TMem* mem;

private:
    // A mono target (sending reaches it once per event) on its own active module.
    struct TTarget {
        std::unique_ptr<TSModul> module;
        TMem* mem;
    };
    void AddCapture(int out)
    {
        TTarget t{std::make_unique<TSModul>(nullptr, nullptr), TMem::Alloc()};
        t.module->mFlags &= ~ModFlag::Inactive;
        t.mem->Init(t.module.get(), 0, 1, 0, 1);
        t.mem->AllocateVoiceData();
        sOutputOf[t.mem] = out;
        mem->AddEventTarget(kInPlace, out, Catch, t.mem);
        mTargets.push_back(std::move(t));
    }
    static void Catch(TMem* target, int voice, float value) { sCaught.push_back({sOutputOf[target], voice, value}); }

    struct alignas(16) TSignal : std::array<float, kNullSignalFloats> {
        TSignal() { fill(0.0f); }
    };
    std::vector<TSignal> mSignals;
    std::vector<TTarget> mTargets;
    static inline std::vector<TCaught> sCaught;
    static inline std::map<const TMem*, int> sOutputOf;
};

// The sample kernel the engine picks for a mono or poly module of the type.
inline TAudioFkt MonoKernel(TModuleType type, int quality, int stereo = 0, int frequencyInput = 0)
{
    return sampling::GetMonoSampAudioFkt(type.category, type.number, quality, stereo, frequencyInput);
}
inline TAudioFkt PolyKernel(TModuleType type, int quality, int stereo = 0, int frequencyInput = 0)
{
    return sampling::GetPolySampAudioFkt(type.category, type.number, quality, stereo, frequencyInput);
}

// Binds every voice slot of the block's sample module to its map, as the
// module model does: the mono form for a block of one voice.
inline void BindSampleVoices(TSampleBlock& block)
{
    if (!block.mem->IsPoly())
        return sampling::BindSampleVoice(block.module, -1);
    for (int v = 0; v < block.mem->RunFloats(); ++v)
        sampling::BindSampleVoice(block.module, v);
}

// Binds every voice of the block's delay module to its lines, as the module
// model does: the mono form for one voice.
inline void BindDelayVoices(TSampleBlock& block)
{
    const int voices = block.mem->mNumVoices;
    for (int v = 0; v < voices; ++v)
        sampling::BindDelayVoice(block.module, voices == 1 ? -1 : v);
}

// Gives the block's module a delay buffer of one line per voice and binds it.
inline void GiveDelayLines(TSampleBlock& block, int lengthMs)
{
    block.module.mpDelayBuffer.Reset(NewDelayBuffer(&block.module, block.mem->mNumVoices, lengthMs));
    BindDelayVoices(block);
}

// A digest of a render's bits (FNV-1a over 32-bit words), for comparing a
// kernel's output word for word with what an earlier form of it computed.
struct TRenderDigest {
    uint64_t value = 0xcbf29ce484222325ull;
    void Add(uint32_t bits) { value = (value ^ bits) * 0x100000001b3ull; }
    void Add(float x) { Add(std::bit_cast<uint32_t>(x)); }
    // Both outputs of each of the block's voices.
    void AddOutputs(const TMem* mem, int left, int right)
    {
        for (int v = 0; v < mem->mNumVoices; ++v) {
            Add(mem->mppValues[left][v]);
            Add(mem->mppValues[right][v]);
        }
    }
    // Where each of the block's voices stands: position, fraction, direction.
    void AddPlaces(TMem* mem, int voiceSlot)
    {
        using V = sampling::TVoiceSlot;
        for (int v = 0; v < mem->mNumVoices; ++v) {
            const sampling::TSampleVoice<sampling::TPolyState> voice(sampling::TPolyState(mem, v), voiceSlot);
            Add(uint32_t(voice.I(V::pos)));
            Add(voice.F(V::frac));
            Add(uint32_t(voice.I(V::direction)));
        }
    }
};

} // namespace qv::test
