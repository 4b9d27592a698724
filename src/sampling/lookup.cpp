// The Lookup: the sample of its map's key 0 read at the position its "Pos"
// input gives in ms, times the "A" input, in three qualities, the stereo
// kernels reading both channels and the mono kernels the first channel for
// both outputs. It keeps no play state: each tick is computed from its input
// alone. Positions before the first frame read the first frame, positions at
// or past the last frame the last one, each with the position's own fraction.
#include "sampling/binding.h"
#include "sampling/selection.h"

#include "model/smodul.h"

#include <algorithm>

namespace qv::sampling {
namespace {

using L = TLookupSlot;
using V = TVoiceSlot;

constexpr int kAmplInput = 0;  // "A"
constexpr int kPosInput = 1;   // "Pos"
constexpr int kLookupType = 136;

struct TLookupTick {
    template <int Quality, bool Stereo, class S> static void Tick(S s)
    {
        const TFramePosition position =
            SplitPosition(double(s.GetF(L::voice + V::samplesPerMs)) * double(s.In(kPosInput)));
        const TLiveFrames frames = LiveFramesAt(TSampleVoice(s, L::voice).Entry(), 0);
        const int32_t last = std::max(frames.length - 1, int32_t(0));
        const int32_t index = std::clamp(position.whole, int32_t(0), last);
        s.SetI(L::index, index);
        s.SetF(L::frac, position.frac);
        const float ampl = s.In(kAmplInput);
        const float left = ReadSample<Quality>(frames.left + index, position.frac) * ampl;
        s.SetF(L::left, left);
        if constexpr (Stereo)
            s.SetF(L::right, ReadSample<Quality>(frames.right + index, position.frac) * ampl);
        else
            s.SetF(L::right, left);
    }
};

constexpr TSampKernelRow kKernelRows[] = {TStereoKernels<TLookupTick>::Row(kLookupType)};

// Attaches the entry and sends its length.
template <class S> void SetLookupEntry(S s, const IAudioFileMapEntry* entry)
{
    TSampleVoice(s, L::voice).AttachSample(entry);
    if (entry)
        SendFromState(s, L::lengthOut, LengthMsOf(entry));
}

template <class S> void InitLookup(TSModul& module, int v)
{
    const S s(module.mpMem, v);
    const TSampleVoice voice(s, L::voice);
    voice.BindFields(module, *module.mpMem);
    BindHead(s, module.mpMem);
    SetLookupEntry(s, FindEntry(voice.Map(), 0.0f, 0));
}

} // namespace

std::span<const TSampKernelRow> LookupKernelRows() { return kKernelRows; }

void SampleMapState::Init(TSModul& module) { InitLookup<TMonoState>(module, 0); }
void SampleMapState::InitVoice(TSModul& module, int voice) { InitLookup<TPolyState>(module, voice); }

} // namespace qv::sampling
