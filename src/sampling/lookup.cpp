// The Lookup: the sample of its map's key 0 read at the position its "Pos"
// input gives in ms, times the "A" input, in three qualities, the stereo
// kernels reading both channels and the mono kernels the first channel for
// both outputs. It keeps no play state: each tick is computed from its input
// alone. Positions before the first frame read the first frame, positions at
// or past the last frame the last one, each with the position's own fraction.
// A poly kernel computes four voices at once wherever their positions lie
// inside the int32 range, with the bits of the voice-by-voice tick.
#include "sampling/binding.h"
#include "sampling/lookupsteps.h"
#include "sampling/selection.h"

#include "model/modules/smodul.h"

namespace qv::sampling {
namespace {

using L = TLookupSlot;
using lookup::kAmplInput;


struct TLookupTick {
    template <int Quality, bool Stereo, class S> static void Tick(S s, TTickFrames& frames)
    {
        const lookup::TTap tap = lookup::Tap(s, frames);
        const float ampl = s.In(kAmplInput);
        const float left =
            lookup::Read<Quality>(tap.left[0], tap.left[1], tap.left[2], tap.left[3], tap.frac, ampl);
        s.SetF(L::left, left);
        if constexpr (Stereo)
            s.SetF(L::right,
                   lookup::Read<Quality>(tap.right[0], tap.right[1], tap.right[2], tap.right[3], tap.frac, ampl));
        else
            s.SetF(L::right, left);
    }

    // Four voices at once where lookup::ReadGroup can, else false.
    template <int Quality, bool Stereo> static bool Group(TMem* mem, int first, TTickFrames& frames)
    {
        return lookup::ReadGroup<Quality, Stereo>(TGroupLane{mem, first}, frames);
    }
};

constexpr TSampKernelRow kLookupKernelRows[] = {TStereoKernels<TLookupTick>::Row(types::kLookup.number)};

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

std::span<const TSampKernelRow> LookupKernelRows() { return kLookupKernelRows; }

void SampleMapState::Init(TSModul& module) { InitLookup<TMonoState>(module, 0); }
void SampleMapState::InitVoice(TSModul& module, int voice) { InitLookup<TPolyState>(module, voice); }

} // namespace qv::sampling
