// The Multi-Tap Delay: eight taps on one delay line per voice, in three
// qualities. Quality 0 reads whole-sample tap offsets that the control-rate
// routine derives from the Dly inputs (engine/controlrate.cpp), quality 1
// truncates each Dly input to whole samples at every tick, quality 2
// interpolates between the two samples around it.
//
// The lines belong to the module's delay buffer (sound/delaybuffer.h). The
// binding stores the buffer and the ring's shape in the state; the kernels
// take the lines the buffer has published at every tick, so a new length or
// voice count, which swaps the lines at a block boundary before the voices
// are bound again, never leaves a kernel reading freed or shorter lines.
#include "sampling/binding.h"
#include "sampling/delayline.h"
#include "sampling/selection.h"
#include "sampling/state.h"

#include "model/modules/smodul.h"
#include "sound/modulesounds.h"

#include <algorithm>

namespace qv::sampling {
namespace {

constexpr int kTaps = 8;
constexpr int kIn = 0;  // Dly1 to Dly8 follow as inputs 1 to 8

// The state: Out1 to Out8 in slots 0 to 7, then the ring.
struct TMultiTapSlot {
    static constexpr int length = 8;     // ring length in samples (integer)
    static constexpr int write = 9;      // write position (integer)
    static constexpr int buffer = 10;    // the module's delay buffer (pointer, slots 10 and 11)
    static constexpr int longest = 12;   // longest delay in samples (float), read by the control-rate taps
    static constexpr int firstTap = 13;  // quality 0: tap offsets in whole samples (integers)
};
using M = TMultiTapSlot;

// One voice's line as the kernel sees it this tick; no data without lines.
struct TRing : TDelayLine {
    int write = 0;

    // The sample `behind` positions before the write position, 0 <= behind <= length.
    float Behind(int behind) const
    {
        const int i = write - behind;
        return data[i < 0 ? i + length : i];
    }
};

template <class S> TRing RingOf(S s)
{
    const TDelayLine line = DelayLineOf(s.template GetP<IDelayBuffer>(M::buffer), s.Voice());
    return {line, line.Held(s.GetI(M::write))};
}

// The taps of each quality. `delay` is the tap's Dly input in samples.
template <int Quality> float Tap(const TRing& ring, float delay, int offset);

template <> float Tap<0>(const TRing& ring, float, int offset)
{
    return ring.Behind(std::clamp(offset, 0, ring.length));
}

template <> float Tap<1>(const TRing& ring, float delay, int)
{
    if (!(delay > 0.0f))
        return ring.Behind(0);
    return ring.Behind(delay >= float(ring.length) ? ring.length : int(delay));
}

// The longest delay is taken from the ring itself rather than slot 12, which
// the binding sets only after new lines are published.
template <> float Tap<2>(const TRing& ring, float delay, int)
{
    const int longest = ring.length - 1;
    if (delay >= float(longest))
        return ring.Behind(longest);
    if (!(delay > 0.0f))
        return ring.Behind(0);
    const int whole = int(delay);
    const float near = ring.Behind(whole);
    return near + (delay - float(whole)) * (ring.Behind(whole + 1) - near);
}

template <int Quality, class S> void Tick(S s, float samplesPerMs)
{
    TRing ring = RingOf(s);
    if (!ring.data) {
        for (int k = 0; k < kTaps; ++k)
            s.SetF(k, 0.0f);
        return;
    }
    ring.data[ring.write] = s.In(kIn);
    for (int k = 0; k < kTaps; ++k)
        s.SetF(k, Tap<Quality>(ring, s.In(k + 1) * samplesPerMs, s.GetI(M::firstTap + k)));
    s.SetI(M::write, ring.Next(ring.write));
}

// Audio thread.
template <int Quality> void MonoAudio(TMem* mem) { Tick<Quality>(TMonoState(mem), mem->mRateFactor); }

// Audio thread: every voice on its own line.
template <int Quality> void PolyAudio(TMem* mem)
{
    for (int v = 0; v < mem->mNumVoices; ++v)
        Tick<Quality>(TPolyState(mem, v), mem->mRateFactor);
}

constexpr TSampKernelRow kMultiTapKernelRows[] = {
    QualityRow(types::kMultiTapDelay.number, {MonoAudio<0>, MonoAudio<1>, MonoAudio<2>}, {PolyAudio<0>, PolyAudio<1>, PolyAudio<2>}),
};

// A fresh ring starts writing at its beginning.
template <class S> void BindRing(TSModul& module, int voice)
{
    const S s(module.mpMem, voice);
    IDelayBuffer* buffer = DelayBufferOf(module);
    const TDelayLines* lines = buffer ? buffer->Lines() : nullptr;
    const int length = lines && s.Voice() < lines->count ? lines->length : 0;
    s.SetP(M::buffer, buffer);
    s.SetI(M::length, length);
    s.SetI(M::write, 0);
    s.SetF(M::longest, float(std::max(length - 1, 0)));
}

} // namespace

std::span<const TSampKernelRow> MultiTapKernelRows() { return kMultiTapKernelRows; }

void MultiTapState::Init(TSModul& module) { BindRing<TMonoState>(module, 0); }
void MultiTapState::InitVoice(TSModul& module, int voice) { BindRing<TPolyState>(module, voice); }

} // namespace qv::sampling
