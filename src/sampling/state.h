// One voice of a sample module's state, in the mono or the poly form.
//
// Every routine of the sample modules is written once over a state form S:
// TMonoState reads the single words of a mono block, TPolyState element
// `voice` of every run of a poly block. The two are instantiated side by side,
// so the poly twin of a routine is the same text and no routine branches on
// the form. Words are read and stored one at a time, as single 32-bit
// accesses; a pointer word keeps its halves in two neighbouring slots
// (statelayout.h) and changes only where no kernel of the module runs at the
// same time: on the audio thread, or while the module is suspended or held.
// Any thread that may touch the module's state (see each routine).
#pragma once

#include "model/modules/mem.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace qv::sampling {

template <class Self> struct TStateWords {
    float* At(int s) const { return Self::Word(This(), s); }
    float GetF(int s) const { return *Self::Word(This(), s); }
    void SetF(int s, float v) const { *Self::Word(This(), s) = v; }
    int32_t GetI(int s) const
    {
        int32_t i;
        std::memcpy(&i, Self::Word(This(), s), sizeof i);
        return i;
    }
    void SetI(int s, int32_t v) const { std::memcpy(Self::Word(This(), s), &v, sizeof v); }
    // A 64-bit word in two neighbouring slots, its low half first.
    uint64_t GetU64(int s) const { return uint64_t(uint32_t(GetI(s + 1))) << 32 | uint32_t(GetI(s)); }
    void SetU64(int s, uint64_t v) const
    {
        SetI(s, int32_t(uint32_t(v)));
        SetI(s + 1, int32_t(uint32_t(v >> 32)));
    }
    int64_t GetI64(int s) const { return int64_t(GetU64(s)); }
    void SetI64(int s, int64_t v) const { SetU64(s, uint64_t(v)); }
    template <class T> T* GetP(int s) const { return reinterpret_cast<T*>(uintptr_t(GetU64(s))); }
    template <class T> void SetP(int s, T* p) const { SetU64(s, uint64_t(reinterpret_cast<uintptr_t>(p))); }

private:
    const Self& This() const { return static_cast<const Self&>(*this); }
};

// The state of a mono block.
struct TMonoState : TStateWords<TMonoState> {
    static constexpr bool kPoly = false;
    explicit TMonoState(TMem* m, int = 0) : mem(m) {}
    static float* Word(const TMonoState& s, int slot) { return s.mem->mpValues + slot; }
    float In(int input) const { return *mem->mppInputs[input]; }
    bool IsOpen(int input) const { return mem->mppInputs[input] == NullSignal(); }
    int Voice() const { return 0; }
    TMem* mem;
};

// One voice of a poly block.
struct TPolyState : TStateWords<TPolyState> {
    static constexpr bool kPoly = true;
    TPolyState(TMem* m, int v) : mem(m), voice(v) {}
    static float* Word(const TPolyState& s, int slot) { return s.mem->mppValues[slot] + s.voice; }
    float In(int input) const { return mem->mppInputs[input][voice]; }
    bool IsOpen(int input) const { return mem->mppInputs[input] == NullSignal(); }
    int Voice() const { return voice; }
    TMem* mem;
    int voice;
};

// The input's value, or `unconnected` while it reads the null signal: the
// value the module uses for an input left open. Any thread.
template <class S> float InputOr(S s, int input, float unconnected)
{
    return s.IsOpen(input) ? unconnected : s.In(input);
}

// An event that arrived off the audio thread, left in one state word for the
// kernel to take at its next tick, so that only the audio thread changes
// what a kernel walks. The word holds the value's bits, all-zero bits meaning
// "none": a value of +0.0 is kept as -0.0, which compares equal to it. A
// later event replaces one not yet taken. Any thread.
template <class S> void PostPending(S s, int slot, float value)
{
    const float kept = std::bit_cast<uint32_t>(value) == 0 ? -0.0f : value;
    std::atomic_ref<float>(*s.At(slot)).store(kept, std::memory_order_release);
}

// The event left in the word, if any, which is then cleared. Inlined: the
// kernels ask at every tick, and mostly find none. Audio thread.
template <class S> [[gnu::always_inline]] inline std::optional<float> TakePending(S s, int slot)
{
    std::atomic_ref<float> word(*s.At(slot));
    if (std::bit_cast<uint32_t>(word.load(std::memory_order_relaxed)) == 0)
        return std::nullopt;
    return word.exchange(0.0f, std::memory_order_acquire);
}

} // namespace qv::sampling
